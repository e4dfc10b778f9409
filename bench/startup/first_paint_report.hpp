// The child side of the start-up benchmark: once the view's page has loaded, asks the page for
// its first contentful paint and writes, on standard output, the line
// "first-paint <paint> <navigation start>", both in milliseconds since the epoch (or
// "first-paint-failed <why>"), which the launcher reads. Main thread only.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace velmora::bench {

// Both windows are measured by the same signal: the page's own "first-contentful-paint" paint
// timing entry, the moment WebKit first drew text or an image of the document (not a blank
// frame), on the wall clock the launcher shares. It is taken after the load has finished, so
// asking for it cannot delay the paint it measures.
void report_first_paint(WebKitWebView* view);

}  // namespace velmora::bench
