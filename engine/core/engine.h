// The engine's public header: every group of public calls.
#pragma once
#include "core/api_lock.h"
#include "core/text.h"
#include "core/random.h"
#include "core/log.h"
#include "core/memory.h"
#include "image/color_format.h"
#include "file/file_access.h"
#include "file/memory_stream.h"
#include "core/system_info.h"
