package nativeaudio;

import java.nio.ByteBuffer;

/**
 * The fixed RTP header (RFC 3550, section 5.1) as this package writes and reads it: version
 * 2, no CSRC, no extension and no padding when written; all of them read past when a packet
 * carries them.
 */
final class RtpHeader {
    static final int VERSION = 2;
    static final int FIXED_BYTES = 12;
    static final int MAX_PAYLOAD_TYPE = 127;
    /** The 16 kHz timestamp advances this much per frame. */
    static final int FRAME_TIMESTAMP_STEP = SpeechCodec.FRAME_SAMPLES;

    private static final int VERSION_SHIFT = 6;
    private static final int PADDING_BIT = 0x20;
    private static final int EXTENSION_BIT = 0x10;
    private static final int CSRC_COUNT_MASK = 0x0F;
    private static final int MARKER_BIT = 0x80;
    private static final int PAYLOAD_TYPE_MASK = 0x7F;
    private static final int CSRC_BYTES = 4;
    private static final int EXTENSION_HEADER_BYTES = 4;

    private RtpHeader() {
    }

    /** Writes a header without CSRC, extension or padding. */
    static void write(ByteBuffer out, boolean marker, int payloadType, int sequence, long timestamp, long ssrc) {
        out.put((byte) (VERSION << VERSION_SHIFT));
        out.put((byte) ((marker ? MARKER_BIT : 0) | payloadType));
        out.putShort((short) sequence);
        out.putInt((int) timestamp);
        out.putInt((int) ssrc);
    }

    /** A packet read: where its payload lies, or why it is refused. */
    static final class Parsed {
        RtpReceiver.Drop refusal;
        int payloadType;
        int sequence;
        long timestamp;
        long ssrc;
        int payloadOffset;
        int payloadLength;
    }

    /**
     * Reads the header of the packet in {@code packet[0..length)} into {@code parsed}: its
     * fields and where the payload lies after CSRCs and extension and before padding, or the
     * refusal when the packet is too short, not version 2, or its CSRC count, extension or
     * padding reach beyond it.
     */
    static void read(byte[] packet, int length, Parsed parsed) {
        parsed.refusal = null;
        if (length < FIXED_BYTES) {
            parsed.refusal = RtpReceiver.Drop.TOO_SHORT;
            return;
        }
        int first = packet[0] & 0xFF;
        if (first >>> VERSION_SHIFT != VERSION) {
            parsed.refusal = RtpReceiver.Drop.VERSION;
            return;
        }
        parsed.payloadType = packet[1] & PAYLOAD_TYPE_MASK;
        parsed.sequence = ((packet[2] & 0xFF) << 8) | (packet[3] & 0xFF);
        parsed.timestamp = readUnsigned32(packet, 4);
        parsed.ssrc = readUnsigned32(packet, 8);
        int offset = FIXED_BYTES + (first & CSRC_COUNT_MASK) * CSRC_BYTES;
        int end = length;
        if ((first & PADDING_BIT) != 0) {
            // The last byte counts the padding, itself included.
            int padding = packet[length - 1] & 0xFF;
            if (padding == 0 || padding > length - offset) {
                parsed.refusal = RtpReceiver.Drop.MALFORMED;
                return;
            }
            end = length - padding;
        }
        if ((first & EXTENSION_BIT) != 0) {
            if (end - offset < EXTENSION_HEADER_BYTES) {
                parsed.refusal = RtpReceiver.Drop.MALFORMED;
                return;
            }
            int words = ((packet[offset + 2] & 0xFF) << 8) | (packet[offset + 3] & 0xFF);
            offset += EXTENSION_HEADER_BYTES + words * 4;
        }
        if (offset > end) {
            parsed.refusal = RtpReceiver.Drop.MALFORMED;
            return;
        }
        parsed.payloadOffset = offset;
        parsed.payloadLength = end - offset;
    }

    private static long readUnsigned32(byte[] b, int at) {
        return ((long) (b[at] & 0xFF) << 24) | ((b[at + 1] & 0xFF) << 16) | ((b[at + 2] & 0xFF) << 8)
                | (b[at + 3] & 0xFF);
    }
}
