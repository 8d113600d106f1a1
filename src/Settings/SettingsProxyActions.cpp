// The proxy page's actions of SettingsActions.
#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "API/APIAddress.h"
#include "API/HashHelper.h"
#include "API/Models/UserDefaultsCodable.h"
#include "API/ProxyManager.h"
#include "API/Requests/ProxyEnabled.h"
#include "App/PackText.h"
#include "App/UIViewControllerExtension.h"
#include "App/UIViewExtension.h"
#include "App/ViewController.h"
#include "Settings/SettingsActions.h"
#include "Settings/SettingsPages.h"
#include "Settings/SettingsPresenterProtocol.h"
#include "Storage/KeychainService.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "analytics/AnalyticsClient.h"
#include "foundation/DispatchQueue.h"
#include "foundation/StandardOutput.h"
#include "uikit/UITableView.h"

namespace {
// The screen behind the page, or none once the page's view is gone, so alerts and progress on a
// closed page are skipped.
std::shared_ptr<ViewController> screenOf(const SettingsPageContext& context) {
    auto view = context.view.lock();
    return view ? view->screen() : nullptr;
}

// Shows or hides the screen's loading state, and does nothing when the view is gone.
void showProgress(const SettingsPageContext& context, bool show) {
    if (auto screen = screenOf(context)) screen->setLoading(show);
}

// The longest host name, and the digits of the highest port: the fields take no more.
constexpr size_t maximumHostLength = 253;
constexpr size_t maximumPortLength = 5;

// Splits on dots and checks each label: 1 to 63 characters, only letters, digits and hyphens, and
// no hyphen at either end. The loop runs while start <= size, so a trailing dot leaves an empty
// last label and fails. For example, "my-host.lan" passes with labels "my-host" and "lan", while
// "a..b" fails on its empty middle label.
bool isHostName(const std::string& host) {
    if (host.empty() || host.size() > maximumHostLength) return false;
    size_t start = 0;
    while (start <= host.size()) {
        auto end = host.find('.', start);
        if (end == std::string::npos) end = host.size();
        const auto label = host.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        if (!std::all_of(label.begin(), label.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; })) return false;
        start = end + 1;
    }
    return true;
}

// A host name, an IPv4 address or an IPv6 address in brackets.
bool isProxyHost(const std::string& host) {
    // Sixteen bytes hold either address form, and inet_pton's result is only used as a yes or no.
    unsigned char address[16];
    // The brackets are stripped before parsing, so "[::1]" is checked as "::1". A bare IPv6
    // address fails both parsers and also fails the host-name check because of its colons.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), address) == 1;
    if (inet_pton(AF_INET, host.c_str(), address) == 1) return true;
    // Dotted digits that are no IPv4 address are not a host name either.
    const bool digitsAndDots = std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; });
    return !digitsAndDots && isHostName(host);
}

// Only one to five decimal digits reach stoi, so it cannot throw or overflow here. The range check
// then refuses values such as "0" and "99999".
bool isProxyPort(const std::string& port) {
    if (port.empty() || port.size() > maximumPortLength ||
        !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    const int value = std::stoi(port);
    return value >= 1 && value <= 65535;
}

// The alert for a server or port no proxy session can be built on; none when both are usable.
std::optional<std::string> addressProblem(const ProxyManager& proxy) {
    // The server is checked before the port, so when both are bad only the server alert is shown.
    if (!isProxyHost(proxy.server())) return packText("proxy_server_invalid");
    if (!isProxyPort(proxy.port())) return packText("proxy_port_invalid");
    return std::nullopt;
}

// The reverse search's base() points one past the last non-space character. On an all-space string
// that is begin(), while the forward search returns end(), so begin is not before end and the
// result is empty.
std::string trimmed(const std::string& text) {
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), space);
    auto end = std::find_if_not(text.rbegin(), text.rend(), space).base();
    return begin < end ? std::string(begin, end) : std::string();
}

// Invalid UTF-8 sequences become U+FFFD, as a lenient decoder does.
std::string validUTF8(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The lead byte sets the sequence length: below 0x80 it is one byte, 110xxxxx is two,
        // 1110xxxx is three and 11110xxx is four. Any other lead byte, such as a stray
        // continuation byte, gives 0 and is invalid.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = length > 0 && i + length <= bytes.size();
        // Every following byte must be a continuation byte, 10xxxxxx. For example, 0xC3 0x28 fails
        // at k=1, so 0xC3 becomes U+FFFD and 0x28 is then read on its own.
        for (size_t k = 1; ok && k < length; ++k) ok = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 0x2;
        if (ok) {
            out.append(bytes, i, length);
            i += length;
        } else {
            // Only one input byte is consumed, so the next byte gets its own chance to start a
            // sequence.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}
}  // namespace

// Flips the proxy switch. With no server or port it only redraws the page from the unchanged
// settings. Turning the proxy on first checks the address, while turning it off does not. The
// preference is written before memory is changed, so a failed write leaves both as they were.
// After a successful flip, the state is confirmed with the service through requestProxyInfo,
// starting at attempt 0.
void SettingsActions::toggleProxy(const SettingsPageContext& context) {
    auto& proxy = ProxyManager::shared();
    if (proxy.server().empty() || proxy.port().empty()) {
        redraw(context);
        return;
    }
    if (!proxy.enabledProxy()) {
        if (auto problem = addressProblem(proxy)) {
            redraw(context);
            if (auto screen = screenOf(context)) showAlert(*screen, *problem, std::nullopt);
            return;
        }
    }
    // The stored value is the negation of the current state, and memory is flipped only after this
    // write reports success.
    if (!UserDefaultsHelper::shared().setProxyEnabled(!proxy.enabledProxy())) {
        tellNotSaved(context);
        return redraw(context);
    }
    proxy.setEnabledProxy(!proxy.enabledProxy());
    AnalyticsClient::shared().logEvent(proxy.enabledProxy() ? "proxy.btn.enable_proxy" : "proxy.btn.disable_proxy",
                                       {{"proxy_ip", proxy.server()}});
    requestProxyInfo(0, context);
}

// Shows progress and asks the service for the proxy state with this device's id. The reply goes to
// handleProxyInfo, and the subscription is held by the page's dispose bag.
void SettingsActions::requestProxyInfo(std::int64_t attempt, const SettingsPageContext& context) {
    showProgress(context, true);
    API::Proxy::ProxyEnabled request;
    request.deviceId = KeychainService().getDeviceId();
    request.request(attempt, false, false)
        .subscribe([context](const ApiResult& result) { handleProxyInfo(result, context); })
        .disposed(*context.disposeBag);
}

// Hides progress and rebuilds the sections whatever the outcome. A failure flips the switch back,
// both in memory and in the stored preference, then reloads the page and shows the error as a
// toast. A retry repeats the request on the main queue with the attempt number the result carries.
// A success needs nothing more, because the sections are already rebuilt.
void SettingsActions::handleProxyInfo(const ApiResult& result, const SettingsPageContext& context) {
    showProgress(context, false);
    auto view = context.view.lock();
    SettingsPages::rebuildSections(view);
    if (auto failure = result.asFailure()) {
        auto& proxy = ProxyManager::shared();
        proxy.setEnabledProxy(!proxy.enabledProxy());
        UserDefaultsHelper::shared().setProxyEnabled(proxy.enabledProxy());
        // Without a view the switch is still reverted, but nothing is shown.
        if (!view) return;
        view->reloadPage();
        if (auto screen = view->screen()) screen->showToast(failure->error.text());
    } else if (auto retry = result.asRetry()) {
        const auto attempt = retry->attempt;
        DispatchQueue::main().async([attempt, context] { requestProxyInfo(attempt, context); });
    }
}

void SettingsActions::editProxyType(const SettingsPageContext& context) {
    if (auto view = context.view.lock()) view->chooseProxyType([context](const std::string& choice) { setProxyType(choice, context); });
}

// Any choice other than "socks5" selects https.
void SettingsActions::setProxyType(const std::string& choice, const SettingsPageContext& context) {
    ProxyManager::shared().setTypeProxy(choice == "socks5" ? TypeProxy::socks5 : TypeProxy::https);
    redraw(context);
}

// Server and port edits are capped at the longest host name and the digits of the highest port,
// and login and password have no cap. The typed text goes to storeProxyField as it is. Validation
// waits for toggling or checking.
void SettingsActions::editProxyField(ProxyField field, const char* titleKey, const std::string& text, const SettingsPageContext& context) {
    std::optional<size_t> limit;
    if (field == ProxyField::server) limit = maximumHostLength;
    if (field == ProxyField::port) limit = maximumPortLength;
    if (auto view = context.view.lock())
        view->showEditAlert(LangManager::shared().localized(titleKey), text, limit,
                            [field, context](const std::string& typed) { storeProxyField(typed, field, context); });
}

void SettingsActions::editProxyServer(const SettingsPageContext& context) {
    editProxyField(ProxyField::server, "proxy_server_title", ProxyManager::shared().server(), context);
}

void SettingsActions::editProxyPort(const SettingsPageContext& context) {
    editProxyField(ProxyField::port, "proxy_port_title", ProxyManager::shared().port(), context);
}

void SettingsActions::editProxyLogin(const SettingsPageContext& context) {
    editProxyField(ProxyField::login, "proxy_login_title", ProxyManager::shared().login(), context);
}

// The stored password is never shown.
void SettingsActions::editProxyPassword(const SettingsPageContext& context) {
    editProxyField(ProxyField::password, "proxy_pass_title", "", context);
}

// Writes the typed text, unvalidated, into the chosen field of the shared ProxyManager, then
// redraws.
void SettingsActions::storeProxyField(const std::string& text, ProxyField field, const SettingsPageContext& context) {
    auto& proxy = ProxyManager::shared();
    switch (field) {
    case ProxyField::server: proxy.setServer(text); break;
    case ProxyField::port: proxy.setPort(text); break;
    case ProxyField::login: proxy.setLogin(text); break;
    case ProxyField::password: proxy.setPassword(text); break;
    }
    redraw(context);
}

// Like toggleProxy, this writes the preference first and changes memory only if the write
// succeeded. The auth rows are located only after the sections are rebuilt, so the reloaded paths
// match the new rows instead of the old ones.
void SettingsActions::toggleProxyAuth(const SettingsPageContext& context) {
    auto& proxy = ProxyManager::shared();
    if (!UserDefaultsHelper::shared().setProxyAuth(!proxy.auth())) {
        tellNotSaved(context);
        return redraw(context);
    }
    proxy.setAuth(!proxy.auth());
    auto view = context.view.lock();
    SettingsPages::rebuildSections(view);
    if (!view) return;
    auto presenter = view->pagePresenter();
    // Both the table and the presenter must still exist. Only the first and last auth rows are
    // reloaded.
    if (auto table = view->pageTable(); table && presenter) table->reloadRows(presenter->authRowIndexPaths(), UITableViewRowAnimation::automatic);
}

// Logs the tap, then stops silently when the server or port is empty, or with an alert when either
// is malformed. Otherwise it builds a signed proxy.test form from the device, the cached device
// token and the proxy fields, and shows progress. It then makes a proxy session and posts the form
// through it, and the reply goes to handleProxyCheck.
void SettingsActions::checkProxy(const SettingsPageContext& context) {
    AnalyticsClient::shared().logEvent("proxy.btn.check_save");
    auto& proxy = ProxyManager::shared();
    if (proxy.port().empty() || proxy.server().empty()) return;
    if (auto problem = addressProblem(proxy)) {
        if (auto screen = screenOf(context)) showAlert(*screen, *problem, std::nullopt);
        return;
    }
    auto& settings = UserDefaultsHelper::shared();
    // A missing cached settings object or token sends an empty device_token instead of stopping
    // the check.
    auto cached = loadCodable(settings.userDefaults(), settings.kUserSettings);
    net::FormParameters form{
        {"method", std::string("proxy.test")},
        {"device_id", KeychainService().getDeviceId()},
        {"device_token", cached && cached->device_token ? *cached->device_token : std::string()},
        {"proxy_ip", proxy.server()},
        {"proxy_port", proxy.port()},
        {"proxy_type", rawValue(proxy.typeProxy())},
        {"proxy_auth", std::string(proxy.auth() ? "1" : "0")},
        {"proxy_status", std::string(proxy.enabledProxy() ? "1" : "0")},
    };
    // The signature is computed over the form as filled so far and is added last, so it does not
    // cover itself.
    form["request_sign"] = HashHelper().sign(form, false);
    // Progress is shown through the main queue, and only while a screen exists.
    if (screenOf(context)) DispatchQueue::main().async([context] { showProgress(context, true); });
    auto& service = NetworkProxyService::shared();
    service.makeProxySession();
    service.request(apiBaseURL(), net::HTTPMethod::post, form, {},
                    [context](const NetworkProxyService::DataResult& result) { handleProxyCheck(result, context); });
}

// An HTTP error is printed and shown in an alert. It then turns the proxy off in memory and in the
// stored preference, resets the proxy session and reloads the page. Any other reply is printed
// after invalid UTF-8 is replaced and whitespace is trimmed, and then the proxy settings are
// saved.
void SettingsActions::handleProxyCheck(const NetworkProxyService::DataResult& result, const SettingsPageContext& context) {
    if (screenOf(context)) DispatchQueue::main().async([context] { showProgress(context, false); });
    auto& proxy = ProxyManager::shared();
    auto& analytics = AnalyticsClient::shared();
    if (auto error = std::get_if<net::HTTPError>(&result)) {
        StandardOutput::print("Error: " + error->description());
        if (auto screen = screenOf(context)) showAlert(*screen, error->localizedDescription(), std::nullopt);
        proxy.setEnabledProxy(false);
        UserDefaultsHelper::shared().setProxyEnabled(false);
        NetworkProxyService::shared().resetSession();
        if (auto view = context.view.lock()) view->reloadPage();
        analytics.logEvent("proxy.event.error_save", {{"proxy_ip", proxy.server()}});
        return;
    }
    // Any reply through the proxy shows it works; what the service said is only printed.
    StandardOutput::print(trimmed(validUTF8(std::get<std::string>(result))));
    analytics.logEvent("proxy.event.error_save", {{"proxy_ip", proxy.server()}});
    // A refused password shows its own alert and stops, and a refused store stops after a redraw.
    // Only a full save reaches the success alert.
    switch (proxy.save()) {
        case ProxyManager::SaveResult::saved: break;
        case ProxyManager::SaveResult::passwordRefused:
            if (auto screen = screenOf(context)) showAlert(*screen, packText("proxy_password_not_saved"), std::nullopt);
            return;
        case ProxyManager::SaveResult::storeRefused:
            // The fields went back to what is stored; the page shows those.
            tellNotSaved(context);
            return redraw(context);
    }
    if (auto screen = screenOf(context)) showAlert(*screen, LangManager::shared().localized("proxy_success"), std::nullopt);
    // The session is remade only while the proxy is enabled, so saving a disabled proxy leaves the
    // session as it was.
    if (proxy.enabledProxy()) NetworkProxyService::shared().makeProxySession();
}
