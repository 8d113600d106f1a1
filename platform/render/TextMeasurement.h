#pragma once

// Makes the toolkit's layout measure text with Pango, as the renderer sets it,
// so a label sized by its text fits what is drawn, and lets a tap find the
// character of a text view under it. Safe to call more than once.
void installTextMeasurement();
