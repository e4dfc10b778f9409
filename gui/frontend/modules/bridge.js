// The page API that the window shell injects (window.velmora: invoke a command by name, listen
// to an event by name), kept behind two functions so that no other line depends on its shape.

export function invoke(command, args) {
    return args === undefined ? window.velmora.invoke(command) : window.velmora.invoke(command, args);
}

export function listen(event, handler) {
    return window.velmora.listen(event, handler);
}

// A command's rejection is its bare error text; anything else (a failure inside the page) is
// shown by its own description.
export function errorText(error) {
    return typeof error === "string" ? error : String(error);
}
