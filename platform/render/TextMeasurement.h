#pragma once

// Makes the toolkit's layout measure text with Pango, as the renderer sets it,
// so a label sized by its text fits what is drawn. Safe to call more than once.
void installTextMeasurement();
