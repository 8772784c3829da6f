/*
 * Models an embedded controller as a state machine that is driven one port access at a time.
 * EcEmulatorRequest checks lengths and port number, then passes the access to In or Out, which
 * route it by port and log it. A command byte sets `step`, the data bytes after it move `step` on,
 * and status reads show how far the sequence has come. All state sits in the caller's EcEmulator,
 * so EcEmulatorInit has to run before the other calls. Log fills a ring that TakeLog drains from
 * its oldest end.
 */
#include "ec-emulator/emulator_core.h"

#include <stddef.h>

/* Where the controller stands in a command sequence. */
enum { STEP_IDLE = 0, STEP_READ_INDEX, STEP_READ_DATA, STEP_WRITE_INDEX, STEP_WRITE_VALUE };

/* The data port with nothing to hand out, and a port nothing answers on. */
#define NO_DATA 0xFFu
#define LARGEST_PORT 0xFFFFu

/* Built byte by byte, so neither alignment nor the host's byte order matters: 0C 05 00 00 gives
   0x50C. The casts come before the shifts to keep the top byte out of a signed int's sign bit. */
static uint32_t GetLittleEndian32(const uint8_t* bytes) {
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 |
           (uint32_t)bytes[3] << 24;
}

static void PutLittleEndian32(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = (uint8_t)(value >> (8 * i));
}

static void Log(EcEmulator* emulator, uint32_t port, uint8_t direction, uint8_t value) {
    uint32_t slot;
    if (emulator->logCount == EC_EMULATOR_LOG_CAPACITY) {
        /* Full: the oldest access makes room. */
        emulator->logFirst = (emulator->logFirst + 1) % EC_EMULATOR_LOG_CAPACITY;
        --emulator->logCount;
        ++emulator->logLost;
    }
    /* The free slot follows from first and count, so no end index has to be kept in step: first
       250 and count 10 give 260 % 256 = 4. In a full ring it is the slot just vacated. */
    slot = (emulator->logFirst + emulator->logCount) % EC_EMULATOR_LOG_CAPACITY;
    emulator->log[slot].port = port;
    emulator->log[slot].direction = direction;
    emulator->log[slot].value = value;
    ++emulator->logCount;
}

/* Polling changes the state, since each busy answer uses up one counted read. After 0x80 to the
   command port and an index to the data port, three status reads give 0x02, 0x02, 0x01. */
static uint8_t ReadStatus(EcEmulator* emulator) {
    if (emulator->busyStatusReads > 0) {
        --emulator->busyStatusReads;
        return EC_EMULATOR_STATUS_INPUT_FULL;
    }
    return emulator->step == STEP_READ_DATA ? EC_EMULATOR_STATUS_OUTPUT_FULL : 0;
}

static uint8_t ReadData(EcEmulator* emulator) {
    if (emulator->step != STEP_READ_DATA)
        return NO_DATA;
    /* The byte was there: the controller had taken up everything written before it. */
    emulator->busyStatusReads = 0;
    /* Each read sequence hands its byte out once; reading the data port again gives 0xFF until a
       new sequence is run. */
    emulator->step = STEP_IDLE;
    return emulator->registers[emulator->index];
}

static void WriteCommand(EcEmulator* emulator, uint8_t command) {
    /* A new command abandons any sequence still open; an update command starts none. */
    if (command == EC_EMULATOR_READ_COMMAND) {
        emulator->step = STEP_READ_INDEX;
    } else if (command == EC_EMULATOR_WRITE_COMMAND) {
        emulator->step = STEP_WRITE_INDEX;
    } else {
        emulator->step = STEP_IDLE;
    }
}

/* Example: 0x81 on the command port, then 0x21 and 0x80 on the data port, leaves registers[0x21]
   at 0x80 and the controller idle. */
static void WriteData(EcEmulator* emulator, uint8_t value) {
    switch (emulator->step) {
        case STEP_READ_INDEX:
            emulator->index = value;
            emulator->step = STEP_READ_DATA;
            break;
        case STEP_WRITE_INDEX:
            emulator->index = value;
            emulator->step = STEP_WRITE_VALUE;
            break;
        case STEP_WRITE_VALUE:
            emulator->registers[emulator->index] = value;
            emulator->step = STEP_IDLE;
            break;
        /* Also reached in STEP_READ_DATA: a byte written while a value waits drops that value, and
           the next data read gives 0xFF. */
        default:
            /* A data byte nobody asked for: the firmware ignores it. */
            emulator->step = STEP_IDLE;
            break;
    }
}

static uint8_t In(EcEmulator* emulator, uint32_t port) {
    uint8_t value = NO_DATA;
    if (port == EC_EMULATOR_COMMAND_PORT) {
        value = ReadStatus(emulator);
    } else if (port == EC_EMULATOR_DATA_PORT) {
        value = ReadData(emulator);
    } else if (port == EC_EMULATOR_GPIO_PORT) {
        value = emulator->gpio;
    }
    /* Logged last, because the value is known only now; ports nothing answers on are logged too,
       with 0xFF. */
    Log(emulator, port, EC_EMULATOR_LOG_READ, value);
    return value;
}

static void Out(EcEmulator* emulator, uint32_t port, uint8_t value) {
    if (port == EC_EMULATOR_COMMAND_PORT) {
        WriteCommand(emulator, value);
        /* Set, not added to: two bytes written back to back still cost only two busy reads. */
        emulator->busyStatusReads = EC_EMULATOR_BUSY_STATUS_READS;
    } else if (port == EC_EMULATOR_DATA_PORT) {
        WriteData(emulator, value);
        emulator->busyStatusReads = EC_EMULATOR_BUSY_STATUS_READS;
    } else if (port == EC_EMULATOR_GPIO_PORT) {
        emulator->gpio = value;
    }
    Log(emulator, port, EC_EMULATOR_LOG_WRITE, value);
}

static EcEmulatorResult TakeLog(EcEmulator* emulator, uint32_t inputBytes, uint8_t* output,
                                uint32_t outputBytes, uint32_t* returned) {
    uint32_t count;
    if (inputBytes != 0)
        return EC_EMULATOR_BAD_LENGTH;
    if (outputBytes < EC_EMULATOR_LOG_HEADER_BYTES)
        return EC_EMULATOR_BUFFER_TOO_SMALL;
    /* The check above keeps this subtraction from wrapping. Only whole records count: 30 output
       bytes leave 18 after the header, room for 2 records. */
    count = (outputBytes - EC_EMULATOR_LOG_HEADER_BYTES) / EC_EMULATOR_LOG_RECORD_BYTES;
    if (count > emulator->logCount)
        count = emulator->logCount;
    PutLittleEndian32(output, count);
    PutLittleEndian32(output + 4, emulator->logLost);
    PutLittleEndian32(output + 8, emulator->openHandles);
    for (uint32_t i = 0; i < count; ++i) {
        const EcEmulatorAccess* access = &emulator->log[emulator->logFirst];
        uint8_t* record =
            output + EC_EMULATOR_LOG_HEADER_BYTES + (size_t)i * EC_EMULATOR_LOG_RECORD_BYTES;
        PutLittleEndian32(record, access->port);
        record[4] = access->direction;
        record[5] = access->value;
        record[6] = 0;
        record[7] = 0;
        /* A record leaves the ring as it is copied, so those that did not fit stay there, in
           order, for the next take. */
        emulator->logFirst = (emulator->logFirst + 1) % EC_EMULATOR_LOG_CAPACITY;
        --emulator->logCount;
    }
    /* Cleared only after the header has taken it, so each loss is reported once. */
    emulator->logLost = 0;
    *returned = EC_EMULATOR_LOG_HEADER_BYTES + count * EC_EMULATOR_LOG_RECORD_BYTES;
    return EC_EMULATOR_OK;
}

void EcEmulatorInit(EcEmulator* emulator) {
    for (uint32_t i = 0; i < 256; ++i)
        emulator->registers[i] = 0;
    emulator->step = STEP_IDLE;
    emulator->index = 0;
    emulator->busyStatusReads = 0;
    emulator->gpio = NO_DATA;
    emulator->openHandles = 0;
    /* The log slots need no clearing: with a count of 0 none is read before it is written. */
    emulator->logFirst = 0;
    emulator->logCount = 0;
    emulator->logLost = 0;
}

void EcEmulatorOpened(EcEmulator* emulator) {
    ++emulator->openHandles;
}

/* A close without a matching open leaves the count at 0 instead of wrapping it to the largest
   unsigned value. */
void EcEmulatorClosed(EcEmulator* emulator) {
    if (emulator->openHandles > 0)
        --emulator->openHandles;
}

/* A refused request returns before In or Out runs, so it neither changes the controller nor
   appears in the log. */
EcEmulatorResult EcEmulatorRequest(EcEmulator* emulator, uint32_t controlCode, const uint8_t* input,
                                   uint32_t inputBytes, uint8_t* output, uint32_t outputBytes,
                                   uint32_t* returned) {
    uint32_t port;
    *returned = 0;
    switch (controlCode) {
        case EC_EMULATOR_PORT_READ_CODE:
            if (inputBytes != 4 || outputBytes != 1)
                return EC_EMULATOR_BAD_LENGTH;
            port = GetLittleEndian32(input);
            if (port > LARGEST_PORT)
                return EC_EMULATOR_BAD_PORT;
            output[0] = In(emulator, port);
            *returned = 1;
            return EC_EMULATOR_OK;
        case EC_EMULATOR_PORT_WRITE_CODE:
            if (inputBytes != 5 || outputBytes != 0)
                return EC_EMULATOR_BAD_LENGTH;
            port = GetLittleEndian32(input);
            if (port > LARGEST_PORT)
                return EC_EMULATOR_BAD_PORT;
            Out(emulator, port, input[4]);
            return EC_EMULATOR_OK;
        case EC_EMULATOR_TAKE_LOG_CODE:
            return TakeLog(emulator, inputBytes, output, outputBytes, returned);
        default:
            return EC_EMULATOR_UNKNOWN_REQUEST;
    }
}
