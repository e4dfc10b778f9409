import {
    a,
} from "./ring_a.js";
export const b = () => a;
