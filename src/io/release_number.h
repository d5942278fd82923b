// The release number the control input declares in block "0_Release_Number".
#pragma once

// check_input_release_number of the input's RLS_NO (controller/release.h);
// 9.8 until block 0 is read. Readers switch between the behaviours of older
// and newer inputs with it (the temperature files below 12, ...).
extern double input_release_number;

// Restores the start state: 9.8 and no kept release text.
void free_release_number();
