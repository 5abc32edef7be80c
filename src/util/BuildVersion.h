#pragma once

namespace tarnbolt {

// The version of this build: 0.1.0+git<commit time>.<depth>.<commit>, with the time
// of the build after it where the tree had local changes
// (cmake/BuildVersion.cmake). Linked only into the programs that print it.
const char *buildVersion();

} // namespace tarnbolt
