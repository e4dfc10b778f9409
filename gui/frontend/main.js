// The page's script: it talks to the native side only through window.velmora
// (invoke a command by name, listen to an event by name).
"use strict";
