#pragma once

namespace orvo::platform {

// The runner asks some of the operating system's questions (adding a VPN configuration)
// in windows of its own. A window whose QWindow carries this property set to true stands
// for such a prompt: it belongs to the system, not to the application, so while it shows
// the application is not the one in front.
inline constexpr char kSystemPromptProperty[] = "orvoSystemPrompt";

}  // namespace orvo::platform
