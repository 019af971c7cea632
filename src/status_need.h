// Whether a run needs the full status of every entry, or only the type that a
// directory gives with each name (d_type): settled once, when the options are
// read, from one table of what reads more than the type. A reader then takes no
// status of a non-directory whose type its directory gives.
#pragma once

/// Settles the answer from the run settings; before --dirs-first wraps the ordering.
void status_need_settle();
/// True when every entry's status is taken: something shown or decided reads more than its type.
bool status_needed();
