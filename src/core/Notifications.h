#pragma once

#include <string>

namespace ampette {

// Shows `body` under `title` as a desktop notification at once. A process without a bundle
// identifier writes "🔔 [title] body" and a line feed to standard output instead. Main thread.
void postNotification(const std::string& title, const std::string& body);

} // namespace ampette
