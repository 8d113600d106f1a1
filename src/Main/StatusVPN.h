#pragma once

#include <string_view>

// The states of the swipe connect control: what the user asked for (on the
// control's statusChanged) and what the control shows (statusAnimation).
enum class StatusVPN {
    startConnection,
    loading,
    enabled,
    disabled,
    endConnection,
    enabledProgrammaticaly,
    failConnected,
    disconnect,
    tapLoading,
    tapDisconnect,
    cancel,
};

// The case's name as written above ("tapLoading"), for dumps and test output.
std::string_view statusVPNName(StatusVPN status);
