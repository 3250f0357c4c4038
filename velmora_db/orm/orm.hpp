// The entity frame: described records, changeable records, row reading,
// statements, selects, table creation, registry, schema synchronisation and
// OpenAPI schemas. The records' JSON text is written from their descriptions
// (platform/json/writer.hpp).
#pragma once

#include "velmora_db/orm/active_model.hpp"
#include "velmora_db/orm/definition.hpp"
#include "velmora_db/orm/entity.hpp"
#include "velmora_db/orm/error.hpp"
#include "velmora_db/orm/record.hpp"
#include "velmora_db/orm/registry.hpp"
#include "velmora_db/orm/row_reader.hpp"
#include "velmora_db/orm/schema.hpp"
#include "velmora_db/orm/select.hpp"
#include "velmora_db/orm/statement.hpp"
#include "velmora_db/orm/types.hpp"
