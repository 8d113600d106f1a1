# Build settings that land in the Info values (resources/Info.json.in).
# The defaults are development values for the loopback service stand-in only;
# real keys are given at configure time (-D...) or in the environment at run time.
set(CORVEL_API_HOST "127.0.0.1:8443" CACHE STRING "Default API host")
set(CORVEL_RESERVE_HOST "127.0.0.1:8443/reserve" CACHE STRING "Reserve endpoint host")
set(CORVEL_SIGN_KEY "dev-sign-key-0000000000000000000000000000000000000000000" CACHE STRING "Request-signing key")
set(CORVEL_SIGN_KEY_ALT "dev-sign-key-alt-00000000000000000000000000000000000000000" CACHE STRING "Alternative request-signing key")
set(CORVEL_ANALYTICS_KEY "dev-analytics-key" CACHE STRING "Product-analytics key")
set(CORVEL_APP_STORE_URL "https://apps.apple.com/app/id0000000000" CACHE STRING "The app's store page")
set(CORVEL_TRUSTED_CA "" CACHE STRING "Extra CA file trusted for a loopback service (empty: none)")
# Google-account sign-in: the app's client id at the issuer and the issuer's
# authorization and token endpoints (https only).
set(CORVEL_GOOGLE_CLIENT_ID "corvel-dev.apps.loopback" CACHE STRING "Google sign-in client id")
set(CORVEL_GOOGLE_AUTH_URL "https://127.0.0.1:8444/o/oauth2/v2/auth" CACHE STRING "Google sign-in authorization endpoint")
set(CORVEL_GOOGLE_TOKEN_URL "https://127.0.0.1:8444/token" CACHE STRING "Google sign-in token endpoint")

set(CORVEL_BUNDLE_DIR "${PROJECT_SOURCE_DIR}/resources")
set(CORVEL_INFO_FILE "${PROJECT_BINARY_DIR}/Info.json")
configure_file(${PROJECT_SOURCE_DIR}/resources/Info.json.in ${CORVEL_INFO_FILE} @ONLY)
