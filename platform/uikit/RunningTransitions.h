#pragma once

#include <memory>

// What is still moving on the main loop's clock: screen transitions
// (presenting, dismissing, pushing, popping, switching tabs), view animations
// up to their completion, animated scrolls and pictures from the web on
// their way into a view. Each holds a token for as long
// as it runs, so a driver can wait until the screen has come to rest.
class RunningTransitions {
public:
    // Held while something runs; dropping the last copy ends it.
    using Token = std::shared_ptr<void>;
    static Token begin();
    static bool any() { return count_ > 0; }

private:
    static inline int count_ = 0;
};
