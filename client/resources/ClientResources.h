#pragma once

// The client's compiled-in resources live in a static library; linking alone would drop
// them, so the program registers them explicitly at start.
namespace ClientResources {
void init();
}
