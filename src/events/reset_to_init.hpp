// Module BACKUP_DATA: the saved initial state of a run, for embedding programs
// that start several runs from one initialisation.
#pragma once

void BACKUP_DATA_mp_BACKUP_INIT_STATE();
void BACKUP_DATA_mp_RESTORE_INIT_STATE();
