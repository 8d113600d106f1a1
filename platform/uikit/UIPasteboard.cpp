/*
 * general returns a function-local static, so all callers share one pasteboard, created on first
 * use.
 */
#include "uikit/UIPasteboard.h"

UIPasteboard& UIPasteboard::general() {
    static UIPasteboard pasteboard;
    return pasteboard;
}
