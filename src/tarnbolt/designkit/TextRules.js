.pragma library

// A command inside a text ("“chromium --remote-debugging-port=9222”") or a
// flag ("--user-data-dir") is never broken across lines: its hyphens become
// non-breaking hyphens and the spaces inside quotes non-breaking spaces, so
// that a line breaks only between words of the sentence around it.
function keepCommandsWhole(text) {
    const glued = (part) => part.replace(/-/g, "\u2011").replace(/ /g, "\u00a0")
    return String(text)
        .replace(/“[^”]*”/g, glued)
        .replace(/(^|\s)(--?[A-Za-z][^\s”]*)/g, (whole, space, flag) => space + flag.replace(/-/g, "\u2011"))
}
