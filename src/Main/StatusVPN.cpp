/*
 * Gives each StatusVPN case its name as text, for dumps and test output.
 */
#include "Main/StatusVPN.h"

std::string_view statusVPNName(StatusVPN status) {
    switch (status) {
        case StatusVPN::startConnection: return "startConnection";
        case StatusVPN::loading: return "loading";
        case StatusVPN::enabled: return "enabled";
        case StatusVPN::disabled: return "disabled";
        case StatusVPN::endConnection: return "endConnection";
        case StatusVPN::enabledProgrammaticaly: return "enabledProgrammaticaly";
        case StatusVPN::failConnected: return "failConnected";
        case StatusVPN::disconnect: return "disconnect";
        case StatusVPN::tapLoading: return "tapLoading";
        case StatusVPN::tapDisconnect: return "tapDisconnect";
        case StatusVPN::cancel: return "cancel";
    }
    // Reached only for a value outside the listed cases, such as one cast from an integer.
    return "unknown";
}
