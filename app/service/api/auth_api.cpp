#include "app/service/api/auth_api.h"

#include "app/service/requests/network_manager_json.h"
#include "app/service/core/outside_json.h"

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

std::string descriptorField(const DescriptorValue &descriptor, const char *key) {
    if (!descriptor || !descriptor->is_object()) return {};
    const auto it = descriptor->find(key);
    if (it == descriptor->end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

void addDescriptor(Json &body, const DescriptorValue &descriptor) {
    for (const char *key : {"name", "serial", "system"}) body[key] = descriptorField(descriptor, key);
}

}  // namespace

Json resetPasswordBody(const DescriptorValue &descriptor, const QString &email, const QString &password,
                       const std::optional<QString> &code) {
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    addDescriptor(body, descriptor);
    if (code) body["code"] = code->toStdString();
    return body;
}

Json deleteAccountBody(const DescriptorValue &descriptor, const std::optional<QString> &email,
                       const std::optional<QString> &username, const QString &password,
                       const std::optional<QString> &code) {
    Json body = Json::object();
    if (email) body["email"] = email->toStdString();
    if (username) body["username"] = username->toStdString();
    body["password"] = password.toStdString();
    addDescriptor(body, descriptor);
    if (code) body["code"] = code->toStdString();
    return body;
}

QCoro::Task<ApiResponse<Json>> AuthApi::post(const QString &path, Json body) const {
    RequestOptions options;
    options.body = jsonBody(body);
    JsonConverter<Json> asObject = [](const Json &data) {
        if (!data.is_object()) throw FormatError(QStringLiteral("\"data\" is not a JSON object"));
        return data;
    };
    return network_.request<Json>(path, std::move(asObject), QStringLiteral("POST"), std::move(options));
}

QCoro::Task<ApiResponse<Json>> AuthApi::requestReset(const DescriptorValue &descriptor, const QString &email,
                                                     const QString &password) const {
    return post(QStringLiteral("/auth/reset"), resetPasswordBody(descriptor, email, password, std::nullopt));
}

QCoro::Task<ApiResponse<Json>> AuthApi::resetPassword(const DescriptorValue &descriptor, const QString &email,
                                                      const QString &password, const QString &code) const {
    return post(QStringLiteral("/auth/reset"), resetPasswordBody(descriptor, email, password, code));
}

QCoro::Task<ApiResponse<Json>> AuthApi::deleteAccount(const DescriptorValue &descriptor, const QString &email,
                                                      const QString &password, const QString &code) const {
    return post(QStringLiteral("/auth/delete"), deleteAccountBody(descriptor, email, std::nullopt, password, code));
}

QCoro::Task<ApiResponse<Json>> AuthApi::requestDeletion(const DescriptorValue &descriptor, const QString &password,
                                                        const std::optional<QString> &email,
                                                        const std::optional<QString> &username) const {
    return post(QStringLiteral("/auth/delete"),
                deleteAccountBody(descriptor, email, username, password, std::nullopt));
}

}  // namespace orvo
