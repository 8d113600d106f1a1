#include "brindle/BoxService.h"

BoxService::BoxService(std::string configuration) : configuration_(std::move(configuration)) {}

void BoxService::start() { running_ = true; }

void BoxService::close() { running_ = false; }
