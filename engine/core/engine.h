// The engine's public header: every group of public calls, with the records, constants and handle
// types they take. A program includes this file alone.
#pragma once
#include "core/core_api.h"
#include "core/window_api.h"
#include "file/file_api.h"
#include "image/image_api.h"
#include "graphics/graphics_api.h"
#include "memimg/memimg_api.h"
#include "ddraw/ddraw_api.h"
#include "d3d/d3d_api.h"
#include "font/font_api.h"
#include "input/input_api.h"
#include "sound/sound_api.h"
#include "movie/movie_api.h"
#include "network/network_api.h"
