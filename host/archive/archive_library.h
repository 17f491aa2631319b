// The archive engine: what a program uses to convert documents unattended,
// one at a time or a whole archive of them, and never lose a cell, overwrite
// an input, write outside its output folder or record something other than
// what happened.
//
// What lives here:
// - what a client asks for (archive_settings.h), the options that set it by
//   name with their checks (archive_options.h), and the exit statuses a
//   document's outcome is told in (exit_status.h);
// - one document read through the filter with its limits and its outcome in
//   words (read_document.h, encoding_check.h, message_text.h), from a file or
//   standard input (document_input.h, standard_output.h);
// - the output formats' table and writers (output_formats.h,
//   workbook_formats.h, sheet_selection.h) and the targets they write to
//   (stream_target.h, descriptor_stream.h, output_file.h);
// - the plan of a run: its inputs, the walk of folders and the lists of
//   paths (input_tree.h, input_open.h, path_list.h), and the names the
//   outputs take (output_files.h);
// - safe output files and their POSIX and Windows halves: pending, scratch
//   and temporary-name files, the leftovers of an interrupted run
//   (pending_file.h, scratch_file.h, temporary_names.h, file_buffer.h,
//   leftover_files.h), which file a name leads to (file_identity.h, sha256.h);
// - the record of a run: the manifest and the output folder's record
//   (manifest.h, output_record.h), progress (progress_line.h, dry_run.h);
// - the run itself (batch.h): its names planned (batch_names.h), each
//   document converted (batch_document.h, batch_targets.h, batch_outcome.h),
//   the workers that share them out (batch.cc), what it tells and its
//   summary (batch_report.h); its interruption (interruption.h) and the
//   processors it may use (processors.h).
//
// What it may include: the filter's interface (include/sdcfilter), and of the
// host host/conversation (driving the filter), host/model (the document as
// the host assembles it), host/render (the formats' renderers),
// host/compound (the storage a document is read from) and host/charset.
// Never tools/ or python/: the command and the Python package are clients of
// this room, not parts of it.
#pragma once

#include "archive/archive_options.h"
#include "archive/archive_settings.h"
#include "archive/batch.h"
#include "archive/document_input.h"
#include "archive/exit_status.h"
#include "archive/manifest.h"
#include "archive/output_formats.h"
#include "archive/read_document.h"
