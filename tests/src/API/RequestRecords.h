/*
 * Builds one record of each of the 12 API methods, filled the way the tests expect callers to fill
 * them, each paired with the name its form must carry as "method". It also provides a helper that
 * stores every optional value the builders read. Both work on the shared settings store and the
 * classes it includes, so a test calls storeOptionalValues first and then rebuilds with
 * everyMethod.
 */
#pragma once

// Request records of every method, filled as their callers fill them, and
// the stored values that make a request carry every optional key.
#include <memory>
#include <string>
#include <vector>

#include "API/Models/UserDefaultsCodable.h"
#include "API/Requests/AuthWithMail.h"
#include "API/Requests/AuthWithSocial.h"
#include "API/Requests/BannerTap.h"
#include "API/Requests/CheckCode.h"
#include "API/Requests/GetLang.h"
#include "API/Requests/GetMain.h"
#include "API/Requests/GetSettings.h"
#include "API/Requests/GetSettingsNoAuth.h"
#include "API/Requests/ProxyEnabled.h"
#include "API/Requests/RemoveUser.h"
#include "API/Requests/SendBackError.h"
#include "API/Requests/SendRequest.h"
#include "Storage/UserDefaultsHelper.h"

// name is the expected "method" value; request owns the record through the APIRequest base so each
// test can call params() the same way.
struct Built {
    std::string name;
    std::unique_ptr<APIRequest> request;
};

inline std::vector<Built> everyMethod(const std::string& deviceId) {
    std::vector<Built> all;
    // Moves each record into a heap object of its own concrete type, deduced by decltype. Records
    // are added in this order, and the tests iterate them in this order.
    auto add = [&](std::string name, auto request) { all.push_back({std::move(name), std::make_unique<decltype(request)>(std::move(request))}); };
    API::Auth::AuthWithMail mail;
    mail.deviceId = deviceId;
    mail.email = "a@b.c";
    add("auth.start", mail);
    API::Auth::CheckCode code;
    code.deviceId = deviceId;
    code.email = "a@b.c";
    code.code = "123456";
    add("auth.code", code);
    add("auth.social", API::Auth::AuthWithSocial("a@b.c", "gl", "token", std::nullopt));
    API::Auth::RemoveUser remove;
    remove.deviceId = deviceId;
    add("user.delete", remove);
    API::Banner::BannerTap banner;
    banner.deviceId = deviceId;
    // bannerId is set as an integer and must travel as "7".
    banner.bannerId = 7;
    banner.action = "open";
    add("banner.info", banner);
    add("load.main", API::Main::GetMain());
    API::Main::SendRequest ticket;
    ticket.subjectId = "1";
    ticket.message = "help";
    ticket.userEmail = "a@b.c";
    add("ticket.send", ticket);
    add("connect.back.error", API::Main::SendBackError("report"));
    API::Proxy::ProxyEnabled proxy;
    proxy.deviceId = deviceId;
    add("proxy.info", proxy);
    API::Lang::GetLang lang;
    lang.deviceId = deviceId;
    lang.needLang = "fa";
    add("get.langfile", lang);
    API::VPN::GetSettings settings;
    settings.serverId = "1";
    add("server.get", settings);
    API::VPN::GetSettingsNoAuth noAuth;
    noAuth.serverId = "1";
    add("server.get.no_auth", noAuth);
    return all;
}

// A user token (and its user id when withUserId), a cached reply with a
// device token, a push token and a pending e-mail code check.
inline void storeOptionalValues(bool withUserId) {
    // Writes go through the shared settings helper, so every record built afterwards reads them.
    auto& settings = UserDefaultsHelper::shared();
    settings.setUserToken("tok");
    // Without the id, the first test expects user_token on only four methods and user_id on none.
    if (withUserId) settings.setUserId("uid");
    MainItem item;
    item.device_token = "dt";
    // A cached reply holding only a device token, enough for every method to send device_token.
    saveCodable(settings.userDefaults(), item, settings.kUserSettings);
    settings.setPushFCMToken("push");
    settings.setVerificationId("vid");
    settings.setVerificationToken("vtok");
}
