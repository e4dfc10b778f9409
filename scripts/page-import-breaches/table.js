import { draw } from "./live.js";
export const table = draw;
