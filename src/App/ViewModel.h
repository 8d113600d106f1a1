#pragma once

#include <string>

#include "API/RequestAppError.h"
#include "rx/Disposable.h"
#include "rx/PublishSubject.h"

// Base class of every screen model: busy state, short notices and error
// texts for the screen to bind, and the one rule that turns a failed API
// call into the text shown.
class ViewModel {
public:
    ViewModel() = default;
    virtual ~ViewModel() = default;
    ViewModel(const ViewModel&) = delete;
    ViewModel& operator=(const ViewModel&) = delete;

    rx::PublishSubject<bool> loading;
    rx::PublishSubject<std::string> toast;
    rx::PublishSubject<std::string> error;
    rx::DisposeBag disposeBag;

    // Emits exactly one text on error before returning.
    virtual void handleError(const RequestAppError& failure);

    // The text handleError emits for failure.
    static std::string errorText(const RequestAppError& failure);
};
