// The settings reader and its report.
#pragma once

#include <cstdint>

void GET_SETTINGS();
void GET_SETTINGS_ip_WRITE_SETTINGS(std::int32_t unit);
