#pragma once
// Strict JSON reading and declared-order writing of the binding records
// (internal to the deployment binding module).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deployment_binding/deployment_binding.hpp"
#include "platform/json/json.hpp"

namespace quor::binding::detail {

using json::Json;
using json::OrderedJson;

// Every key of `obj` must be one of `keys`; `obj` must be an object.
Status check_object(const Json& obj, std::initializer_list<std::string_view> keys, std::string_view what);
// Required members (missing or mistyped fail).
Result<std::string> get_string(const Json& obj, std::string_view key);
Result<std::uint32_t> get_u32(const Json& obj, std::string_view key);
Result<std::uint64_t> get_u64(const Json& obj, std::string_view key);
Result<bool> get_bool(const Json& obj, std::string_view key);
// Absent or null reads as nullopt.
Result<std::optional<std::string>> get_optional_string(const Json& obj, std::string_view key);
// Present and null.
Status require_null(const Json& obj, std::string_view key);
// True when the member is absent or null.
bool absent_or_null(const Json& obj, std::string_view key);

Result<DeploymentProfile> profile_from_json(const Json& j);
Result<PackagedLegacyDeployment> packaged_from_json(const Json& j);
OrderedJson profile_to_json(const DeploymentProfile& profile);
OrderedJson packaged_to_json(const PackagedLegacyDeployment& packaged);

}  // namespace quor::binding::detail
