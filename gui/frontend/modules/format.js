// Shared formatting, the one reader of every number field, and the small writers of the
// document that every part of the page uses. Every text that comes from a broker or from the
// configuration is written with textContent, never as markup.
import { TEXT } from "./texts.js";

export function isAbsent(value) {
    return value === null || value === undefined;
}

export function fmt(value) {
    return isAbsent(value) ? TEXT.none : Number(value).toFixed(2);
}

export function td(text, className) {
    const cell = document.createElement("td");
    cell.textContent = text;
    if (className) {
        cell.className = className;
    }
    return cell;
}

// The fields toLocaleTimeString() shows, in the environment's locale. Each formatter is built
// once, on its first use rather than at start-up: every order row shows a time, and a formatter
// made per call costs more than the rest of the row, but until a broker sends something there is
// nothing to format, and building one loads the locale's data into the page.
let timeOfDayFormat = null;
let groupedNumberFormat = null;

export function formatTimeOfDay(date) {
    timeOfDayFormat ??= new Intl.DateTimeFormat(undefined, {
        hour: "numeric",
        minute: "numeric",
        second: "numeric",
    });
    return timeOfDayFormat.format(date);
}

export function formatTime(timestamp) {
    if (!timestamp) {
        return TEXT.none;
    }
    const date = new Date(timestamp);
    return Number.isNaN(date.getTime()) ? TEXT.none : formatTimeOfDay(date);
}

export function formatGrouped(number) {
    groupedNumberFormat ??= new Intl.NumberFormat();
    return groupedNumberFormat.format(number);
}

// What each kind of number field takes: decimals or whole numbers only, and the bound its value
// must pass (`above`: greater than; `atLeast`: equal or greater).
export const FIELD_NUMBERS = Object.freeze({
    quantity: Object.freeze({ whole: false, above: 0 }),
    price: Object.freeze({ whole: false, above: 0 }),
    shares: Object.freeze({ whole: true, above: 0 }),
    clientId: Object.freeze({ whole: true, atLeast: 0 }),
});

// One plain decimal number, an exponent allowed as the number fields themselves take it; no hex,
// no "Infinity" or "NaN", nothing before or after it.
const DECIMAL_NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

function withinBounds(number, kind) {
    if (kind.whole && !Number.isSafeInteger(number)) {
        return false;
    }
    if ("above" in kind && !(number > kind.above)) {
        return false;
    }
    return !("atLeast" in kind) || number >= kind.atLeast;
}

// The one reader of every number field: { value } with the number, or null for an empty field;
// { refused: true } when the field holds anything but one number of its kind. Reading only a
// leading part ("1e5" as 1, "12.7" as 12) would send a number the user never typed. A number
// field that the engine could not parse reports an empty value, so its badInput tells typed junk
// from an empty field.
export function readFieldNumber(input, kind) {
    if (input.validity && input.validity.badInput) {
        return { refused: true };
    }
    const text = input.value.trim();
    if (text === "") {
        return { value: null };
    }
    const number = DECIMAL_NUMBER.test(text) ? Number(text) : Number.NaN;
    return Number.isFinite(number) && withinBounds(number, kind) ? { value: number } : { refused: true };
}

// The field's number, or null when it is empty or holds no number of its kind.
export function fieldNumber(input, kind) {
    return readFieldNumber(input, kind).value ?? null;
}

export function signClass(value) {
    return value >= 0 ? "positive" : "negative";
}

export function setShown(element, shown) {
    element.classList.toggle("hidden", !shown);
}

export function joinParts(parts) {
    return parts.filter((part) => part).join(TEXT.partSeparator);
}

export function brokerLabel(brokerType) {
    return Object.hasOwn(TEXT.brokers, brokerType) ? TEXT.brokers[brokerType] : brokerType;
}

export function paperText(account) {
    return account.paperMoney === true ? TEXT.paper : TEXT.live;
}

// Writing a text or class that is already there still makes the page lay itself out again.
export function setText(element, text) {
    if (element.textContent !== text) {
        element.textContent = text;
    }
}

export function setClass(element, className) {
    if (element.className !== className) {
        element.className = className;
    }
}

export function byId(id) {
    return document.getElementById(id);
}
