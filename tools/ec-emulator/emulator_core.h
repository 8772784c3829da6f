#pragma once
/* The panel hardware behind the EC emulator driver, free of any kernel call so that it also
 * runs in the native tests. The embedded controller sits on its default ports: 0x66 takes the
 * commands (0x80 reads a register, 0x81 writes one, any other byte is an update command) and
 * 0x62 the register index, the value to write and the value read. Port 0x50C holds the GPIO
 * level byte (0xFF, no button held, until written); any other port reads 0xFF and ignores
 * writes. Every port access is logged. The caller serialises the calls.
 *
 * A read of 0x66 gives the controller's status: bit 1 (input buffer full) for the first
 * EC_EMULATOR_BUSY_STATUS_READS status reads after each byte written to 0x66 or 0x62, as if the
 * controller took that long to take it up; bit 0 (output buffer full) once a read's byte waits on
 * 0x62 and the controller is no longer busy. A client that does not read the status (fixed
 * pauses) is served as before: the byte is handed out whenever 0x62 is read. */
#include <stdint.h>

#include "ec-emulator/emulator_protocol.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EC_EMULATOR_COMMAND_PORT 0x66u
#define EC_EMULATOR_DATA_PORT 0x62u
#define EC_EMULATOR_READ_COMMAND 0x80u
#define EC_EMULATOR_WRITE_COMMAND 0x81u
#define EC_EMULATOR_GPIO_PORT 0x50Cu
#define EC_EMULATOR_BUSY_STATUS_READS 2u
#define EC_EMULATOR_STATUS_OUTPUT_FULL 0x01u
#define EC_EMULATOR_STATUS_INPUT_FULL 0x02u

typedef enum EcEmulatorResult {
    EC_EMULATOR_OK = 0,
    EC_EMULATOR_BAD_LENGTH,      /* input or output of the wrong size */
    EC_EMULATOR_BAD_PORT,        /* beyond the 16-bit I/O space */
    EC_EMULATOR_UNKNOWN_REQUEST, /* a control code the emulator does not serve */
    EC_EMULATOR_BUFFER_TOO_SMALL /* a take-log output without room for the header */
} EcEmulatorResult;

typedef struct EcEmulatorAccess {
    uint32_t port;
    uint8_t direction; /* EC_EMULATOR_LOG_READ or EC_EMULATOR_LOG_WRITE */
    uint8_t value;
} EcEmulatorAccess;

typedef struct EcEmulator {
    uint8_t registers[256];
    uint8_t step; /* where the controller stands in a command sequence */
    uint8_t index;
    uint8_t busyStatusReads; /* status reads left that show the input buffer full */
    uint8_t gpio;
    uint32_t openHandles;
    /* The newest accesses, in a ring: `logCount` of them from slot `logFirst` on. */
    uint32_t logFirst;
    uint32_t logCount;
    uint32_t logLost;
    EcEmulatorAccess log[EC_EMULATOR_LOG_CAPACITY];
} EcEmulator;

void EcEmulatorInit(EcEmulator* emulator);
void EcEmulatorOpened(EcEmulator* emulator);
void EcEmulatorClosed(EcEmulator* emulator);

/* One device request. `input` and `output` may be the same memory (a buffered request): the
 * input is read completely before the output is written. `*returned` gets the count of output
 * bytes written, 0 when the request is refused. */
EcEmulatorResult EcEmulatorRequest(EcEmulator* emulator, uint32_t controlCode, const uint8_t* input,
                                   uint32_t inputBytes, uint8_t* output, uint32_t outputBytes,
                                   uint32_t* returned);

#ifdef __cplusplus
}
#endif
