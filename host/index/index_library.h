// The archive index: one SQLite file that holds every document of an archive
// with its properties, sheets and cells, and answers questions about them
// down to the cell.
//
// What lives here: the thin layer over SQLite's C API (sqlite_database.h),
// the index's tables (index_schema.h), writing a document's model into them
// (index_writer.h), a whole run of `index` over documents and directories
// (index_run.h), the query language (search_query.h), its answers
// (index_search.h) and their JSON, the same for every client (search_json.h).
//
// What it may include: host/model (the document as the host assembles it),
// host/render (the text of a value as csv writes it, JSON strings),
// host/archive (the engine's walk, reading of a document with its limits,
// interruption, manifest and progress line, which a run uses) and SQLite.
// Never tools/, python/ or host/serve: the command line, the Python package
// and the server are clients of this room, not parts of it.
#pragma once

#include "index/index_run.h"
#include "index/index_schema.h"
#include "index/index_search.h"
#include "index/index_writer.h"
#include "index/search_json.h"
#include "index/search_query.h"
#include "index/sqlite_database.h"
