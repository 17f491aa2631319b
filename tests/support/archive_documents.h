// The two small documents the index's and the server's tests search: known
// words, numbers and properties, a sharp s and accented letters for folding,
// and a cell holding terminal control characters that no output may pass on.
#pragma once

#include "doc_builder.h"

namespace sdctest {

// Sheet "Invoices": labels in row 1, a supplier "Meyer GmbH" with amount 4711,
// "Müller" with 1043.5, "Maß" with 2000 and a "Total" of -3; titled
// "Invoices 2003", made by "Zoe Meyer" on 2003-02-01 08:00.
[[nodiscard]] Document InvoicesDocument();
// Sheet "My notes": "invoice 4711 paid" beside 1500, "résumé", "gross
// income", and at C6 a text carrying an escape sequence and a bell.
[[nodiscard]] Document NotesDocument();

}  // namespace sdctest
