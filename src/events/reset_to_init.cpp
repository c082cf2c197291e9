#include "events/reset_to_init.hpp"

#include "core/messages.hpp"

// The initial state cannot be saved yet: a request fails openly.
void BACKUP_DATA_mp_BACKUP_INIT_STATE() {
  write_msg_and_stop("backup_init_state", "Saving the initial state is not supported in this version");
}

void BACKUP_DATA_mp_RESTORE_INIT_STATE() {
  write_msg_and_stop("restore_init_state", "Restoring the initial state is not supported in this version");
}
