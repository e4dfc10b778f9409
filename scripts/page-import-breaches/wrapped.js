export async function later() {
    const { draw } = await import(
        "./live.js"
    );
    return draw;
}
