/*
 * One process-wide configuration, constructed on first use.
 */
#include "lottie/LottieConfiguration.h"

LottieConfiguration& LottieConfiguration::shared() {
    static LottieConfiguration configuration;
    return configuration;
}
