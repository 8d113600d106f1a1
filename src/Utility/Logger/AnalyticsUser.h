#pragma once

// Tells the product-analytics client who the user is: the stored user id (when
// there is one) and the user properties "theme_id" (the theme mode's name) and
// "language_id" (the app language).
void updateAnalyticsUser();
