import { draw } from './live.js';
export const quoted = draw;
