#pragma once

// Connects the view toolkit to the app: named colours, images and fonts come
// from the resource catalogue, layout files may use the app's shared
// classes and view attributes. Call once at start (and in tests) before any
// layout file is loaded; calling again changes nothing.
void registerAppUI();
