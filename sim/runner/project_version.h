// The project's version and the git description of the tree a build was made
// from; the build writes them (cmake/version.cmake) whenever they change.
#pragma once

namespace sim::runner {

extern const char kProjectVersion[];
extern const char kGitDescription[];

}  // namespace sim::runner
