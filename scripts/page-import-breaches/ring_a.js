import { b } from "./ring_b.js";
export const a = () => b;
