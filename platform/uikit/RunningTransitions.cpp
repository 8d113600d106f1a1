#include "uikit/RunningTransitions.h"

#include "uikit/MainThreadChecker.h"

// The token owns no object; its deleter only lowers the count once the last copy is dropped.
RunningTransitions::Token RunningTransitions::begin() {
    MainThreadChecker::check("RunningTransitions::begin");
    ++count_;
    return Token(nullptr, [](void*) { --count_; });
}
