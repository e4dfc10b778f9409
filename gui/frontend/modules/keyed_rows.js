// Table bodies whose rows are kept by key and drawn only where the trader can see them, with
// columns sized to their widest text.
import { setClass, setShown, td } from "./format.js";

// A table body whose rows are kept by key and drawn only where the trader can see them: the
// rows in view plus a margin exist, two spacers stand in for the rest so the scroll height is
// that of the whole table, and a new list keeps the row at the top of the view where it was. A
// kept row keeps its element and only its cells whose text or class changed are written, and a
// body whose rows stayed in place is not touched, so an update that changes a few cells costs
// the page a few cells, however long the list.
// Each item: { key, rowClass, cells: [[text, className], ...], action: { text, className, key,
// busy, refusal, onClick } }; the action's button acts on `key` (a position's symbol, an order's
// chain id), is drawn disabled while `busy` holds that key, and reads the newest item of its row
// when clicked. A `refusal` text draws it disabled for good, with the text as its tooltip.
const ROW_WINDOW = Object.freeze({
    // About two screens of rows each side, so a quick scroll does not show empty space.
    marginRows: 32,
    // A list this short is drawn whole: its rows cost less than keeping a window over them.
    wholeUpTo: 100,
    // The height assumed until a drawn row has been measured.
    guessedRowHeight: 27,
});

export class KeyedRows {
    constructor(body, scroller) {
        this.body = body;
        this.scroller = scroller;
        this.items = [];
        this.indexByKey = new Map();
        this.rows = new Map();
        this.order = [];
        this.rowHeight = 0;
        this.columns = new ColumnSizer(body);
        this.spacerBefore = spacerAround(body, "beforebegin");
        this.spacerAfter = spacerAround(body, "afterend");
        scroller.addEventListener("scroll", () => this.drawWindow());
        new ResizeObserver(() => {
            this.columns.fit(this.items, this.scroller.clientWidth);
            this.drawWindow();
        }).observe(scroller);
    }

    clear() {
        this.body.replaceChildren();
        this.items = [];
        this.indexByKey = new Map();
        this.rows = new Map();
        this.order = [];
        setSpacerHeight(this.spacerBefore, 0);
        setSpacerHeight(this.spacerAfter, 0);
    }

    render(newItems) {
        const anchor = this.viewAnchor();
        const indexByKey = uniqueKeys(newItems);
        const items = this.keptWhereUnchanged(newItems);
        this.items = items;
        this.indexByKey = indexByKey;
        this.columns.fit(items, this.scroller.clientWidth);
        const anchored = anchor ? this.indexByKey.get(anchor.key) : undefined;
        if (anchored === undefined || anchored === anchor.index) {
            this.drawWindow();
            return;
        }
        // The list moved under the view (an order arrived above it, a re-sort): the row the
        // trader was looking at stays where it was on the screen.
        const scrollTop = anchor.bodyTop + anchored * this.height() + anchor.offset;
        this.drawWindow(scrollTop);
        this.scroller.scrollTop = scrollTop;
    }

    // The list as it is but for the items `changed` holds (by index), each of the key of the
    // item it replaces: only those are compared and measured, whatever the list's length.
    renderChanged(changed) {
        const replaced = [];
        for (const [index, item] of changed) {
            const kept = this.items[index];
            item.uniqueKey = kept.uniqueKey;
            if (!drawsAlike(kept, item)) {
                this.items[index] = item;
                replaced.push([kept, item]);
            }
        }
        if (replaced.length > 0) {
            this.columns.fitChanged(replaced, this.items, this.scroller.clientWidth);
            this.drawWindow();
        }
    }

    // The new list, with each item that draws as the kept one of its key replaced by the kept
    // one, whose widths are measured already: most updates change no row at all. Never the
    // caller's own array, which renderChanged() would change.
    keptWhereUnchanged(newItems) {
        if (this.items.length === 0) {
            return newItems.slice();
        }
        return newItems.map((item) => {
            const index = this.indexByKey.get(item.uniqueKey);
            const kept = index === undefined ? undefined : this.items[index];
            return kept !== undefined && drawsAlike(kept, item) ? kept : item;
        });
    }

    height() {
        return this.rowHeight || ROW_WINDOW.guessedRowHeight;
    }

    // Where the body's rows start in the scroller's content: under the heading, which stays in
    // view (sticky) and so cannot tell where the table is.
    bodyTop() {
        const table = this.columns.table;
        return (
            table.getBoundingClientRect().top -
            this.scroller.getBoundingClientRect().top +
            this.scroller.scrollTop +
            table.tHead.offsetHeight
        );
    }

    // The row at the top of the view and how far into it the view starts; none while the view
    // is above the rows, where new rows at the top should come into sight.
    viewAnchor() {
        if (this.items.length === 0 || this.scroller.scrollTop === 0) {
            return null;
        }
        const bodyTop = this.bodyTop();
        const intoRows = this.scroller.scrollTop - bodyTop;
        if (intoRows <= 0) {
            return null;
        }
        const index = Math.min(this.items.length - 1, Math.floor(intoRows / this.height()));
        return {
            key: this.keyAt(index),
            index,
            bodyTop,
            offset: intoRows - index * this.height(),
        };
    }

    keyAt(index) {
        return this.items[index].uniqueKey;
    }

    // The rows from a little above the view to a little below it; the first is even, so the
    // rows' stripes stay with their rows as the view moves.
    windowAround(scrollTop) {
        if (this.items.length <= ROW_WINDOW.wholeUpTo) {
            return { first: 0, last: this.items.length };
        }
        const height = this.height();
        const viewHeight = this.scroller.clientHeight;
        const intoRows = scrollTop - this.bodyTop();
        const firstInView = Math.max(0, Math.floor(intoRows / height));
        const lastInView = Math.ceil((intoRows + viewHeight) / height);
        const first = Math.max(0, firstInView - ROW_WINDOW.marginRows) & ~1;
        const last = Math.min(this.items.length, Math.max(first, lastInView) + ROW_WINDOW.marginRows);
        return { first: Math.min(first, last), last };
    }

    drawWindow(scrollTop = this.scroller.scrollTop) {
        const { first, last } = this.windowAround(scrollTop);
        const kept = new Map();
        const order = [];
        for (let i = first; i < last; i += 1) {
            const item = this.items[i];
            const row = this.rows.get(item.uniqueKey);
            const drawn = row ? updateKeyedRow(row, item) : keyedRow(item);
            kept.set(item.uniqueKey, drawn);
            order.push(drawn);
        }
        const moved = order.length !== this.order.length || order.some((row, i) => row !== this.order[i]);
        if (moved) {
            this.body.replaceChildren(...order.map((row) => row.element));
        }
        this.rows = kept;
        this.order = order;
        // The spacers before any measuring: a layout with the new rows but the old spacers
        // would be shorter and pull the view up.
        setSpacerHeight(this.spacerBefore, first * this.height());
        setSpacerHeight(this.spacerAfter, (this.items.length - last) * this.height());
        if (this.measureRowHeight() && moved) {
            this.drawWindow(scrollTop);
        }
    }

    // True when the drawn rows showed a height other than the one assumed.
    measureRowHeight() {
        if (this.order.length === 0) {
            return false;
        }
        // Only ever taller: rows of slightly different heights must not set the window swinging.
        const measured = this.order[0].element.getBoundingClientRect().height;
        if (measured <= this.rowHeight) {
            return false;
        }
        const changed = this.rowHeight !== 0 || measured !== ROW_WINDOW.guessedRowHeight;
        this.rowHeight = measured;
        return changed;
    }
}

// Whether two items draw the same row: the same cells, row class and action.
function drawsAlike(a, b) {
    if (a.uniqueKey !== b.uniqueKey || a.rowClass !== b.rowClass || a.cells.length !== b.cells.length) {
        return false;
    }
    for (let i = 0; i < a.cells.length; i += 1) {
        if (a.cells[i][0] !== b.cells[i][0] || a.cells[i][1] !== b.cells[i][1]) {
            return false;
        }
    }
    const x = a.action;
    const y = b.action;
    return (
        x.text === y.text &&
        x.className === y.className &&
        x.key === y.key &&
        x.busy === y.busy &&
        (x.refusal || "") === (y.refusal || "")
    );
}

// Each item's key, made unique: a repeated key gets a row of its own.
function uniqueKeys(items) {
    const indexByKey = new Map();
    items.forEach((item, index) => {
        let key = item.key;
        for (let n = 2; indexByKey.has(key); n += 1) {
            key = item.key + "#" + n;
        }
        item.uniqueKey = key;
        indexByKey.set(key, index);
    });
    return indexByKey;
}

// A body of its own beside `body`, one empty row high as the rows it stands in for.
function spacerAround(body, where) {
    const spacer = document.createElement("tbody");
    spacer.className = "row-spacer";
    spacer.setAttribute("aria-hidden", "true");
    const row = document.createElement("tr");
    const cell = document.createElement("td");
    cell.colSpan = body.closest("table").tHead.rows[0].cells.length;
    row.append(cell);
    spacer.append(row);
    setSpacerHeight(spacer, 0);
    body.insertAdjacentElement(where, spacer);
    return spacer;
}

function setSpacerHeight(spacer, height) {
    const text = height + "px";
    const row = spacer.rows[0];
    if (row.style.height !== text) {
        row.style.height = text;
    }
    setShown(spacer, height > 0);
}

// The columns of a fixed-layout table, each as wide as its widest text (its heading's or any
// row's, drawn or not), so no time, status or number is cut while there is room. Where the
// section is narrower, the action column (Close, Cancel) keeps its width and the others give way
// in proportion, their long texts cut (each cell's title holds its whole text): the actions never
// scroll out of sight. Texts are measured once per font and kept.
const COLUMN_TEXT_CACHE_LIMIT = 20000;

class ColumnSizer {
    constructor(body) {
        this.body = body;
        this.table = body.closest("table");
        this.headings = Array.from(this.table.tHead.rows[0].cells);
        const group = document.createElement("colgroup");
        this.columns = this.headings.map(() => group.appendChild(document.createElement("col")));
        this.table.prepend(group);
        this.context = document.createElement("canvas").getContext("2d");
        this.styles = new Map();
        this.widths = new Map();
        // Each item's widths: a list whose items mostly stayed measures only the new ones.
        this.itemWidths = new WeakMap();
        // The widest of each column over the items last fitted, before any column gave way.
        this.widest = undefined;
    }

    fit(items, available) {
        const widest = this.headings.map((heading) => this.headingWidth(heading));
        for (const item of items) {
            this.widthsOf(item).forEach((width, i) => {
                widest[i] = Math.max(widest[i], width);
            });
        }
        this.widest = widest.slice();
        this.applyWidths(widest, available);
    }

    // As fit(), after the items `replaced` holds ([kept, new] pairs) were replaced in `items`:
    // only a column whose widest text may have gone is measured over all items again.
    fitChanged(replaced, items, available) {
        const widest = this.widest;
        const narrowed = (kept, item) => {
            const after = this.widthsOf(item);
            return this.widthsOf(kept).some((width, i) => width >= widest[i] && after[i] < width);
        };
        if (widest === undefined || replaced.some(([kept, item]) => narrowed(kept, item))) {
            this.fit(items, available);
            return;
        }
        for (const [, item] of replaced) {
            this.widthsOf(item).forEach((width, i) => {
                widest[i] = Math.max(widest[i], width);
            });
        }
        this.applyWidths(widest.slice(), available);
    }

    applyWidths(widest, available) {
        const actionAt = widest.length - 1;
        const total = widest.reduce((sum, width) => sum + width, 0);
        if (available > 0 && total > available) {
            const share = Math.max(0, available - widest[actionAt]) / (total - widest[actionAt]);
            widest.forEach((width, i) => {
                widest[i] = i === actionAt ? width : Math.floor(width * share);
            });
        }
        widest.forEach((width, i) => {
            const text = Math.ceil(width) + "px";
            if (this.columns[i].style.width !== text) {
                this.columns[i].style.width = text;
            }
        });
    }

    // The width of each of the item's cells and of its action (0 for none).
    widthsOf(item) {
        let widths = this.itemWidths.get(item);
        if (widths === undefined) {
            widths = item.cells.map(([text, className]) => this.cellWidth(text, className || ""));
            widths.push(item.action.text ? this.buttonWidth(item.action) : 0);
            this.itemWidths.set(item, widths);
        }
        return widths;
    }

    headingWidth(heading) {
        const style = this.style("th", heading.className, () => heading);
        return this.textWidth(style, heading.textContent.toUpperCase()) + style.padding;
    }

    cellWidth(text, className) {
        const style = this.style("td", className, () => this.sample("td", className));
        // Numbers are drawn with digits of one width: measure each as the "0".
        const shown = style.tabular ? text.replace(/[0-9]/g, "0") : text;
        return this.textWidth(style, shown) + style.padding;
    }

    buttonWidth(action) {
        const style = this.style("button", action.className, () => this.sample("button", action.className));
        const cell = this.style("td", "act", () => this.sample("td", "act"));
        return this.textWidth(style, action.text) + style.padding + cell.padding;
    }

    // An element of the table's own, not shown, whose computed style is that of such a cell.
    sample(tag, className) {
        const row = this.body.insertRow();
        row.hidden = true;
        const cell = document.createElement(tag === "button" ? "td" : tag);
        row.append(cell);
        const sample = tag === "button" ? cell.appendChild(document.createElement("button")) : cell;
        sample.className = className;
        return sample;
    }

    style(tag, className, elementFor) {
        const name = tag + "." + className;
        let style = this.styles.get(name);
        if (!style) {
            const element = elementFor();
            const computed = getComputedStyle(element);
            // The border of a button is part of its width; a cell's is shared with its neighbour.
            const border =
                tag === "button" ? parseFloat(computed.borderLeftWidth) + parseFloat(computed.borderRightWidth) : 0;
            style = {
                font: [computed.fontStyle, computed.fontWeight, computed.fontSize, computed.fontFamily].join(" "),
                tabular: computed.fontVariantNumeric.includes("tabular-nums"),
                padding: parseFloat(computed.paddingLeft) + parseFloat(computed.paddingRight) + border,
            };
            if (!this.headings.includes(element)) {
                element.closest("tr").remove();
            }
            this.styles.set(name, style);
        }
        return style;
    }

    textWidth(style, text) {
        const key = style.font + "\u0000" + text;
        let width = this.widths.get(key);
        if (width === undefined) {
            if (this.widths.size >= COLUMN_TEXT_CACHE_LIMIT) {
                this.widths.clear();
            }
            this.context.font = style.font;
            // A little room for the rounding of text against whole pixels.
            width = this.context.measureText(text).width + 2;
            this.widths.set(key, width);
        }
        return width;
    }
}

function keyedRow(item) {
    const element = document.createElement("tr");
    const row = { element, item, cells: [], actionText: null };
    for (const [text, className] of item.cells) {
        const cell = td(text, className);
        cell.title = text;
        row.cells.push(cell);
        element.append(cell);
    }
    row.actionCell = td("", "act");
    element.append(row.actionCell);
    return updateKeyedRow(row, item);
}

function updateKeyedRow(row, item) {
    row.item = item;
    setClass(row.element, item.rowClass);
    item.cells.forEach(([text, className], i) => {
        const cell = row.cells[i];
        if (cell.textContent !== text) {
            cell.textContent = text;
            cell.title = text;
        }
        setClass(cell, className || "");
    });
    const action = item.action;
    if (row.actionText !== action.text) {
        row.actionCell.replaceChildren();
        row.button = null;
        if (action.text) {
            row.button = document.createElement("button");
            row.button.type = "button";
            row.button.className = action.className;
            row.button.textContent = action.text;
            row.button.addEventListener("click", () => row.item.action.onClick());
            row.actionCell.append(row.button);
        }
        row.actionText = action.text;
    }
    if (row.button) {
        if (row.button.dataset.key !== action.key) {
            row.button.dataset.key = action.key;
        }
        // Only an action that names its refusal owns the tooltip: a Close's says why it is off
        // now, and the table draws that.
        const refusal = action.refusal || "";
        if (action.refusal !== undefined && row.button.title !== refusal) {
            row.button.title = refusal;
        }
        const disabled = refusal !== "" || action.busy.has(action.key);
        if (row.button.disabled !== disabled) {
            row.button.disabled = disabled;
        }
    }
    return row;
}

