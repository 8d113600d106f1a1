/*
 * Hands each engine log line to the provider's writeMessage.
 */
#include "brindle/ExtensionPlatformInterface.h"

#include "brindle/ExtensionProvider.h"

void ExtensionPlatformInterface::writeLog(const std::string& message) { provider_.writeMessage(message); }
