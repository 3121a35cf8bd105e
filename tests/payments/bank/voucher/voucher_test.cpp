/*
 * Compares whole vouchers, line by line, with what GeneraVoucher builds from a bank request, its
 * answer and the chip tags. The fixture prepares a sale; a test then adds an answer or tags,
 * changes the input and expects a common head, its own body and a common tail. Since full lists
 * are compared, the order of lines and the blank #LLENAR# lines count too. The last test reads
 * station settings, whose optional header block is also split into lines.
 */
#include <gtest/gtest.h>

#include "payments/bank/operations/station_settings.hpp"
#include "payments/bank/voucher/voucher.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::payments::bank {
namespace {

using Lines = std::vector<std::string>;

class VoucherTest : public ::testing::Test {
protected:
    VoucherTest() {
        request.AgregaParametro("MERCHANT_ID", "7001");
        request.AgregaParametro("TERMINAL_ID", "T1");
        tags.InicializaTags();
        input.TipoTransaccion = "VENTA";
        input.Total = 150;
        input.Referencia = "ORIG";
        input.Despachador = "ANA";
        input.TramaID = 77;
        // The control number is text, so its leading zeros reach both the printed line and the bar
        // code.
        input.NoControl = "000123";
        input.Encabezado = {"ESTACION 1", "MATRIZ"};
        // The input points at the fixture's own lists and tags, so whatever a test adds to them
        // later is seen without setting the input again.
        input.Peticion = &request;
        input.Respuesta = &answer;
        input.Tags = &tags;
        input.now = {2026, 3, 5, 9, 15, 2, 0};
    }
    // Appends to the answer, so call it once per test. The decline text is there for every result,
    // which lets the approved cases show that it is left off their vouchers.
    void answer_with(std::string result) {
        answer.AgregaParametro("PAYW_RESULT", std::move(result));
        answer.AgregaParametro("TEXT", "FONDOS INSUFICIENTES");
        answer.AgregaParametro("AUTH_CODE", "654321");
        answer.AgregaParametro("REFERENCE", "R1");
        answer.AgregaParametro("CARD_BRAND", "VISA");
        answer.AgregaParametro("CARD_TYPE", "CREDITO");
        answer.AgregaParametro("ISSUING_BANK", "BANCO");
        answer.AgregaParametro("REFERRED_CARD", "411111******1111");
    }
    // The names between percent signs stay in the voucher as placeholders. Only the key request
    // asks for a head without the copy mark.
    Lines head(const std::string& tipo, bool copy_mark = true) const {
        Lines lines = {"#CENTRO#~BANORTE", "#CENTRO#~" + tipo, "#LLENAR#~", "#CENTRO#~ESTACION 1", "#CENTRO#~MATRIZ",
                       "#LLENAR#~", "#IZQUIERDA#~AFILIACION: 7001", "#IZQUIERDA#~TERMINALID: T1"};
        if (copy_mark) lines.insert(lines.end(), {"#LLENAR#~", "#CENTRO#~%VOUCHERORIGINALCOPIA%", "#LLENAR#~"});
        return lines;
    }
    static Lines tail() {
        return {"#IZQUIERDA#~NUMERO DE CONTROL: 000123", "#BARRAS#~000123", "#CENTRO#~- = Q U E L M O R I A = -",
                "#CORTAR#", "#TERMINAR#"};
    }
    // Joins the parts in the order given, which must be the order of printing.
    static Lines join(std::initializer_list<Lines> parts) {
        Lines all;
        for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    }

    NameValueList request, answer;
    EmvTags tags;
    VoucherInput input;
};

TEST_F(VoucherTest, ApprovedChipSale) {
    answer_with("A");
    input.PosEntryMode = "CHIP";
    // Tag 4F has length 07 and value A0000000031010, printed in hexadecimal. Tag 50 has length 05,
    // and its bytes 56 49 53 41 2E are printed as the text VISA.
    tags.LeeTagsEMV("4F07A00000000310105005564953412E");
    // Card number, expiry, holder, ARQC, TVR and TSI are left as placeholders. The folio 77 and
    // its bar code come from TramaID and are missing from the declined sale below.
    const Lines body = {"#IZQUIERDA#~NUMERO DE TARJETA: **** **** **** %CARD_NUMBER%",
                        "#IZQUIERDA#~VIGENCIA: %CARD_EXP%", "#LLENAR#~", "#CENTRO#~- A P R O B A D A -", "#LLENAR#~",
                        "#IZQUIERDA#~TIPO DE TARJETA: VISA", "#IZQUIERDA#~TIPO: CREDITO",
                        "#IZQUIERDA#~BANCO EMISOR: BANCO", "#LLENAR#~", "#IZQUIERDA#~CODIGO DE AUTORIZACION: 654321",
                        "#IZQUIERDA#~ARQC: %ARQC%", "#LLENAR#~", "#DERECHA#~IMPORTE: $150.00", "#LLENAR#~",
                        "#LLENAR#~", "#LLENAR#~_", "#CENTRO#~%CARD_HOLDER%", "#LLENAR#~", "#LLENAR#~",
                        "#CENTRO#~FECHA: 05/03/2026 09:15:02", "#LLENAR#~", "#IZQUIERDA#~REFERENCIA: R1", "#LLENAR#~",
                        "#IZQUIERDA#~AID: A0000000031010", "#IZQUIERDA#~TVR: %TVR%", "#IZQUIERDA#~TSI: %TSI%",
                        "#IZQUIERDA#~APN: VISA.", "#LLENAR#~", "<TEXTO></TEXTO>", "#IZQUIERDA#~USUARIO: ANA",
                        "#LLENAR#~ ", "#IZQUIERDA#~FOLIO DE VENTA: 77", "#BARRAS#~77", "#LLENAR#~"};
    EXPECT_EQ(GeneraVoucher(input), join({head("VENTA"), body, tail()}));
}

TEST_F(VoucherTest, DeclinedSale) {
    answer_with("D");
    // A decline prints the bank's TEXT under the result and leaves out the authorization code, the
    // signature line, the reference and the folio.
    const Lines body = {"#IZQUIERDA#~NUMERO DE TARJETA: **** **** **** %CARD_NUMBER%",
                        "#IZQUIERDA#~VIGENCIA: %CARD_EXP%", "#LLENAR#~", "#CENTRO#~- D E C L I N A D A -",
                        "#CENTRO#~FONDOS INSUFICIENTES", "#LLENAR#~", "#IZQUIERDA#~TIPO DE TARJETA: VISA",
                        "#IZQUIERDA#~TIPO: CREDITO", "#IZQUIERDA#~BANCO EMISOR: BANCO", "#LLENAR#~", "#LLENAR#~",
                        "#DERECHA#~IMPORTE: $150.00", "#LLENAR#~", "#LLENAR#~", "#LLENAR#~",
                        "#CENTRO#~FECHA: 05/03/2026 09:15:02", "#LLENAR#~", "#IZQUIERDA#~USUARIO: ANA", "#LLENAR#~ "};
    EXPECT_EQ(GeneraVoucher(input), join({head("VENTA"), body, tail()}));
}

TEST_F(VoucherTest, ApprovedRefundShowsTheLastFourOfTheReferredCard) {
    answer_with("A");
    input.TipoTransaccion = "DEVOLUCION";
    // 100.125 is exact in binary, so this is a true tie: the expected 100.13 shows halves rounding
    // away from zero, where rounding to even would give 100.12.
    input.Total = 100.125;
    // The last four digits are filled in here from REFERRED_CARD, while a sale leaves the
    // placeholder. R1 is the reference in the answer and ORIG the one in the input.
    const Lines body = {"#IZQUIERDA#~NUMERO DE TARJETA: **** **** **** 1111", "#LLENAR#~",
                        "#CENTRO#~- A P R O B A D A -", "#LLENAR#~", "#IZQUIERDA#~CODIGO DE AUTORIZACION: 654321",
                        "#LLENAR#~", "#DERECHA#~IMPORTE: $100.13", "#LLENAR#~", "#LLENAR#~", "#LLENAR#~_",
                        "#CENTRO#~%CARD_HOLDER%", "#LLENAR#~", "#LLENAR#~", "#CENTRO#~FECHA: 05/03/2026 09:15:02",
                        "#LLENAR#~", "#IZQUIERDA#~REFERENCIA: R1", "#IZQUIERDA#~REFERENCIA ORIGINAL: ORIG", "#LLENAR#~"};
    EXPECT_EQ(GeneraVoucher(input), join({head("DEVOLUCION"), body, tail()}));
}

TEST_F(VoucherTest, KeyRequest) {
    answer_with("A");
    input.TipoTransaccion = "GET_KEY";
    // The answer holds a result, a card and an authorization, but a key request prints none of
    // them.
    const Lines body = {"#LLENAR#~", "#CENTRO#~FECHA: 05/03/2026 09:15:02", "#LLENAR#~", "#IZQUIERDA#~USUARIO: ANA",
                        "#LLENAR#~ "};
    EXPECT_EQ(GeneraVoucher(input), join({head("GET_KEY", false), body, tail()}));
}

TEST_F(VoucherTest, DeclinedOfflineAndDeclinedEmv) {
    input.PosEntryMode = "CHIP";
    // Tag 5A holds the card number, 82 holds 5800 and 9F27 holds 80. Tag 50 announces five bytes
    // but only 41 42 43 follow, so the name is what is left, ABC.
    tags.LeeTagsEMV("5A084111111111111111820258009F2701805005414243");
    for (const bool offline : {true, false}) {
        SCOPED_TRACE(offline);
        input.DeclinadaOffline = offline;
        // This flag is set in both rounds, so the first round shows that the offline decline takes
        // precedence over the EMV one.
        input.DeclinadaEMV = true;
        // Each listed tag gets a line even when it was not read. Values are printed with their
        // length byte, as in 025800, and the card number is masked down to its last four digits.
        const Lines body = {"#CENTRO#~FECHA: 05/03/2026 09:15:02", "#LLENAR#~",
                            offline ? "#CENTRO#~DECLINADA OFFLINE" : "#CENTRO#~DECLINADA EMV", "#LLENAR#~",
                            "#IZQUIERDA#~AID: ", "#IZQUIERDA#~APN: ABC", "#LLENAR#~",
                            "#IZQUIERDA#~    5A 08 ************1111", "#IZQUIERDA#~    82 025800",
                            "#IZQUIERDA#~    95 ", "#IZQUIERDA#~    9A ", "#IZQUIERDA#~    9C ",
                            "#IZQUIERDA#~    5F2A ", "#IZQUIERDA#~    5F34 ", "#IZQUIERDA#~    9F02 ",
                            "#IZQUIERDA#~    9F03 ", "#IZQUIERDA#~    9F10 ", "#IZQUIERDA#~    9F1A ",
                            "#IZQUIERDA#~    9F26 ", "#IZQUIERDA#~    9F27 0180", "#IZQUIERDA#~    9F33 ",
                            "#IZQUIERDA#~    9F34 ", "#IZQUIERDA#~    9F36 ", "#IZQUIERDA#~    9F37 ", "#LLENAR#~",
                            "#IZQUIERDA#~USUARIO: ANA", "#LLENAR#~ "};
        EXPECT_EQ(GeneraVoucher(input), join({head("VENTA"), body, tail()}));
    }
}

TEST_F(VoucherTest, AnUnexpectedResultGivesNoResultLines) {
    // E is neither approved nor declined, so no branch for a result may print its lines, nor the
    // TEXTO block that an approved sale has.
    answer_with("E");
    input.TipoTransaccion = "CANCELACION";
    const Lines lines = GeneraVoucher(input);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("A P R O B A D A"), std::string::npos);
        EXPECT_EQ(line.find("CODIGO DE AUTORIZACION"), std::string::npos);
        EXPECT_NE(line, "<TEXTO></TEXTO>");
    }
}

TEST(StationSettings, LinesCustomerAndHeader) {
    // The closing line break adds no seventh line: the positions run from 0 to 5, and the customer
    // number is read from the last of them.
    const StationSettings plain("7001\r\nusuario\r\nclave\r\nT9\r\nPRD\r\n12\r\n");
    EXPECT_EQ(plain.count(), 6u);
    EXPECT_EQ(plain.line(3), "T9");
    EXPECT_EQ(plain.cliente_id(), 12);
    EXPECT_FALSE(plain.has_header());
    EXPECT_TRUE(plain.header_lines().empty());
    EXPECT_THROW(plain.line(6), Error);

    // Plain line feeds are accepted as well. x12 is not a number and gives customer 0. The blanks
    // around the header block are trimmed, and its lines are joined again with CR LF.
    const StationSettings with_header("7001\nu\nc\nT9\nPRD\nx12\n<FORMATO>\n  ESTACION 1\nMATRIZ  \n<FORMATO/>\n");
    EXPECT_EQ(with_header.cliente_id(), 0);
    EXPECT_EQ(with_header.header(), "ESTACION 1\r\nMATRIZ");
    EXPECT_EQ(with_header.header_lines(), (Lines{"ESTACION 1", "MATRIZ"}));

    // The header lines count as ordinary lines too: A is at position 1, and 9 is at position 5,
    // where the customer number is read.
    const StationSettings at_top("<FORMATO>\nA\nB\n<FORMATO/>\nu\n9\n");
    EXPECT_EQ(at_top.line(1), "A");
    EXPECT_EQ(at_top.cliente_id(), 9);
    EXPECT_EQ(at_top.header_lines(), (Lines{"A", "B"}));
    // An opening mark without its closing mark makes no header.
    EXPECT_FALSE(StationSettings("<FORMATO>\nA\n").has_header());
}

}  // namespace
}  // namespace zelvantas::payments::bank
