/*
 * Sends the shared analytics client the stored user id, only when present, plus theme and language
 * properties on each call.
 */
#include "Utility/Logger/AnalyticsUser.h"

#include "Storage/UserDefaultsHelper.h"
#include "analytics/AnalyticsClient.h"

void updateAnalyticsUser() {
    auto& settings = UserDefaultsHelper::shared();
    auto& analytics = AnalyticsClient::shared();
    if (auto userId = settings.userId()) analytics.setUserId(*userId);
    analytics.setUserProperties({{"theme_id", caseName(settings.appTheme())}, {"language_id", settings.appLanguage()}});
}
