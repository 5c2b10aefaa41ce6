#!/usr/bin/perl
# A short message centre built on Net::SMPP, the independent peer of the SMPP
# driver's tests. It listens on 127.0.0.1 on a free port, runs one scenario
# and checks every PDU it receives as Net::SMPP decodes it.
#
# Usage: smpp_centre.pl SCENARIO
# Standard output, one line each:
#   PORT n          the port to connect to (first line)
#   CONN            a client was accepted
#   C2S hex / S2C hex
#                   every PDU received / sent, for a replay through tshark
#   FAIL text       a check failed
#   DONE            the scenario ran to its end
# Exit status 0 only when the scenario ended without a failed check.
use strict;
use warnings;

BEGIN {
    $| = 1;
    unless (eval { require Net::SMPP; 1 }) {
        print "NOPEER Net::SMPP is not installed\n";
        exit 4;
    }
}

my $scenario = shift @ARGV or die "usage: $0 SCENARIO\n";
my $failed = 0;
$SIG{ALRM} = sub { print "FAIL $scenario: timed out\n"; exit 3 };
alarm 20;

# Log every PDU as it travels.
{
    no warnings qw(redefine once);
    my $read_pdu = \&Net::SMPP::read_pdu;
    *Net::SMPP::read_pdu = sub {
        my $pdu = $read_pdu->(@_);
        if ($pdu) {
            my $raw = pack('NNNN', 16 + length($pdu->{data}), $pdu->{cmd}, $pdu->{status}, $pdu->{seq})
                . $pdu->{data};
            print 'C2S ', unpack('H*', $raw), "\n";
        }
        return $pdu;
    };
    *Net::SMPP::syswrite = sub {
        my ($me, $buffer) = @_;
        print 'S2C ', unpack('H*', $buffer), "\n";
        return IO::Handle::syswrite($me, $buffer);
    };
}

sub fail { print "FAIL $scenario: @_\n"; $failed = 1; }

sub printable {
    my ($v) = @_;
    return 'undef' unless defined $v;
    return $v =~ /^[\x20-\x7e]*$/ ? "'$v'" : 'hex ' . unpack('H*', $v);
}

# Compares fields of a decoded PDU with their expected values.
sub check {
    my ($what, $pdu, %want) = @_;
    unless ($pdu) { fail("$what: no PDU"); return; }
    for my $field (sort keys %want) {
        my $got = $pdu->{$field};
        my $expected = $want{$field};
        if (!defined $got || $got ne $expected) {
            fail("$what: $field is " . printable($got) . ', expected ' . printable($expected));
        }
    }
}

my $listener = Net::SMPP->new_listen('127.0.0.1', port => 0, timeout => 10)
    or die "cannot listen: $!\n";
print 'PORT ', $listener->sockport, "\n";

sub accept_client {
    my $client = $listener->accept or do { fail('no client connected'); finish(); };
    print "CONN\n";
    return $client;
}

# Reads until the client closes; anything it still sends is a failure.
sub expect_close {
    my ($client, $what) = @_;
    local $SIG{__WARN__} = sub { warn @_ unless $_[0] =~ /premature eof/ };  # the close itself
    while (my $pdu = $client->read_pdu()) {
        fail("$what: unexpected " . sprintf('command 0x%08X', $pdu->{cmd}));
    }
}

sub finish {
    print "DONE\n" unless $failed;
    exit($failed ? 1 : 0);
}

# Accepts a client and its bind_transceiver.
sub bound_client {
    my $client = accept_client();
    my $bind = $client->read_pdu();
    check('bind', $bind, cmd => 0x00000009, seq => 1);
    $client->bind_transceiver_resp(seq => $bind->{seq}, system_id => 'perlsmsc');
    return $client;
}

my %scenarios;

# One connection per bind mode: the client binds, then disconnects.
$scenarios{binds} = sub {
    for my $mode ([0x00000009, 'bind_transceiver_resp'], [0x00000002, 'bind_transmitter_resp'],
                  [0x00000001, 'bind_receiver_resp']) {
        my ($command, $respond) = @$mode;
        my $client = accept_client();
        my $bind = $client->read_pdu();
        check(sprintf('bind 0x%X', $command), $bind,
              cmd => $command, status => 0, seq => 1,
              system_id => 'tlvn', password => 'secret', system_type => 'TEST',
              interface_version => 0x34, addr_ton => 1, addr_npi => 2, address_range => '');
        $client->$respond(seq => $bind->{seq}, system_id => 'perlsmsc') if $bind;
        expect_close($client, 'after bind');
    }
};

# Submissions in the three encodings, with and without a user data header
# and options; the one to 999 is refused with 0x45.
$scenarios{submits} = sub {
    my $client = bound_client();
    my @expected = (
        { destination_addr => '123', source_addr => '456', short_message => 'Hello',
          esm_class => 0x00, data_coding => 0x00, registered_delivery => 0x00 },
        { destination_addr => '124', source_addr => 'Shop', short_message => "\x05\x00\x03\xAA\x02\x01Hi",
          esm_class => 0x40, data_coding => 0x00, registered_delivery => 0x11 },
        { destination_addr => '125', source_addr => '456', short_message => "\xC0\xFF\xEE",
          esm_class => 0x00, data_coding => 0x15, registered_delivery => 0x00 },
        { destination_addr => '126', source_addr => '456', short_message => "\x05\x00\x03\xAA\x02\x02\x00\xFF",
          esm_class => 0x40, data_coding => 0x14, registered_delivery => 0x00 },
        { destination_addr => '127', source_addr => '456', short_message => "\x03\xA9\x00x",
          esm_class => 0x00, data_coding => 0x08, registered_delivery => 0x00,
          validity_period => '000001120000000R' },
        { destination_addr => '128', source_addr => '456', short_message => "\x05\x00\x03\xAA\x02\x03\x04\x1F",
          esm_class => 0x40, data_coding => 0x18, registered_delivery => 0x00,
          schedule_delivery_time => '300102030405600-' },
        { destination_addr => '999', source_addr => '456', short_message => 'fail',
          esm_class => 0x00, data_coding => 0x00, registered_delivery => 0x00 },
    );
    my $seq = 2;
    for my $want (@expected) {
        my $submit = $client->read_pdu();
        check("submit to $want->{destination_addr}", $submit,
              cmd => 0x00000004, status => 0, seq => $seq++,
              service_type => '', source_addr_ton => 1, source_addr_npi => 1,
              dest_addr_ton => 1, dest_addr_npi => 1,
              protocol_id => 0, priority_flag => 0, replace_if_present_flag => 0, sm_default_msg_id => 0,
              schedule_delivery_time => '', validity_period => '', %$want);
        last unless $submit;
        if ($submit->{destination_addr} eq '999') {
            $client->submit_sm_resp(seq => $submit->{seq}, status => 0x45, message_id => '');
        } else {
            $client->submit_sm_resp(seq => $submit->{seq}, message_id => "m$submit->{seq}");
        }
    }
    expect_close($client, 'after the submissions');
};

# A mobile-originated message, a delivery receipt and a plain text pushed to
# the client, each to be answered with deliver_sm_resp; then the centre
# closes the connection.
$scenarios{deliveries} = sub {
    my $client = bound_client();
    my @pushes = (
        [ 'message with header', source_addr_ton => 1, source_addr_npi => 1, source_addr => '4915551234',
          dest_addr_ton => 0, dest_addr_npi => 1, destination_addr => '7000',
          esm_class => 0x40, data_coding => 0x08,
          short_message => "\x05\x00\x03\x01\x02\x01\x00H\x00i\x00 \x03\xA9" ],
        [ 'receipt', source_addr_ton => 1, source_addr_npi => 1, source_addr => '4915551234',
          dest_addr_ton => 5, dest_addr_npi => 0, destination_addr => 'Shop',
          esm_class => 0x04, data_coding => 0x00,
          short_message => 'id:m2 sub:001 dlvrd:001 submit date:2401011200 done date:2401011201 '
                         . 'stat:DELIVRD err:000 text:Hello',
          receipted_message_id => "m2\x00", network_error_code => "\x03\x00\x2A" ],
        [ 'plain text', source_addr_ton => 2, source_addr_npi => 9, source_addr => '555',
          dest_addr_ton => 0, dest_addr_npi => 0, destination_addr => '7001',
          esm_class => 0x00, data_coding => 0x00, short_message => 'hello world' ],
    );
    for my $push (@pushes) {
        my ($what, @fields) = @$push;
        my $seq = $client->deliver_sm(@fields, async => 1);
        my $answer = $client->read_pdu();
        check("answer to $what", $answer, cmd => 0x80000005, status => 0, seq => $seq, message_id => '');
    }
    $client->close();
};

# An idle link: the client's enquire_link is answered twice, and the third
# is the next PDU; then the centre closes.
$scenarios{idle} = sub {
    my $client = bound_client();
    for my $seq (2, 3) {
        my $enquire = $client->read_pdu();
        check("enquire_link $seq", $enquire, cmd => 0x00000015, status => 0, seq => $seq);
        last unless $enquire;
        $client->enquire_link_resp(seq => $enquire->{seq});
    }
    my $next = $client->read_pdu();
    check('the next PDU is the third enquire_link', $next, cmd => 0x00000015, seq => 4);
    $client->close();
};

# The centre's own requests. A delivery whose text, too long for
# short_message, is only in message_payload, probed at once with an
# enquire_link as centres do after a delivery; a data_sm, which the client
# does not handle; an alert_notification, which has no response; then
# unbind, after which the client closes.
my $PAYLOAD_TEXT = 'Longer than short_message: ' . join(' ', map { "word$_" } 1 .. 50);
$scenarios{requests} = sub {
    my $client = bound_client();
    my $deliver = $client->deliver_sm(
        source_addr_ton => 1, source_addr_npi => 1, source_addr => '4915551234',
        dest_addr_ton => 0, dest_addr_npi => 1, destination_addr => '7000',
        esm_class => 0x00, data_coding => 0x00, short_message => '',
        message_payload => $PAYLOAD_TEXT, async => 1);
    my $enquire = $client->enquire_link(async => 1);
    # The probe is answered by the client's receive thread, the delivery once
    # the application took it: either may come first.
    my %answers;
    for (1 .. 2) {
        my $pdu = $client->read_pdu() or last;
        $answers{ $pdu->{cmd} } = $pdu;
    }
    check('answer to the delivery', $answers{0x80000005}, status => 0, seq => $deliver, message_id => '');
    check('answer to enquire_link', $answers{0x80000015}, status => 0, seq => $enquire);

    my $data = $client->data_sm(
        source_addr_ton => 1, source_addr_npi => 1, source_addr => '4915551234',
        dest_addr_ton => 0, dest_addr_npi => 1, destination_addr => '7000',
        esm_class => 0x00, registered_delivery => 0x00, data_coding => 0x00,
        message_payload => 'data', async => 1);
    check('answer to data_sm', scalar $client->read_pdu(), cmd => 0x80000000, status => 0x00000003, seq => $data);

    $client->alert_notification(source_addr => '4915551234', esme_addr => '7000', async => 1);
    my $unbind = $client->unbind(async => 1);
    check('answer to unbind (none to alert_notification)', scalar $client->read_pdu(),
          cmd => 0x80000006, status => 0, seq => $unbind);
    expect_close($client, 'after unbind');
};

# A whole session as examples/smpp_session runs it: bind, one submission, one
# message pushed back and answered, then the client disconnects.
$scenarios{session} = sub {
    my $client = bound_client();
    my $submit = $client->read_pdu();
    check('submit', $submit, cmd => 0x00000004, status => 0, seq => 2);
    $client->submit_sm_resp(seq => $submit->{seq}, message_id => 'm2') if $submit;
    my $seq = $client->deliver_sm(source_addr => '31622222222', destination_addr => '31611111111',
                                  short_message => 'Hello from the SMPP centre', async => 1);
    my $answer = $client->read_pdu();
    check('answer to the message', $answer, cmd => 0x80000005, status => 0, seq => $seq);
    expect_close($client, 'after the session');
};

my $run = $scenarios{$scenario} or die "unknown scenario $scenario\n";
$run->();
finish();
