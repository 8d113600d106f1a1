#pragma once

// Where a profile's configuration comes from.
enum class ProfileType { local, remote };
