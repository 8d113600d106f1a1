#pragma once

#include <string>

// The service's base address at send time: the stored "kDomen" value, with
// "https://" put in front unless it already starts with it. An address that
// starts with anything else ("http://" included) therefore never goes out in
// clear text: it becomes unusable and the transfer fails.
std::string apiBaseURL();
// "https://<reserve host>/v1/", the host being a build setting.
std::string reserveBaseURL();
