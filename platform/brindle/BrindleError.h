/*
 * Carries an error's readable text; its only field is localizedDescription.
 */
#pragma once

#include <string>

struct BrindleError {
    std::string localizedDescription;
};
