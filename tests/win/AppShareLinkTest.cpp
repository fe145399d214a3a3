// The share buttons' addresses, checked byte for byte against independently encoded ones.
#include <gtest/gtest.h>

#include "app/AppConfig.h"

// The expected address has a single title parameter: the encoded text with the encoded website
// address joined straight onto its end. The ':' and '/' of that address and the comma are
// percent-encoded too.
TEST(AppShareLinks, WeiboAddressCarriesTheEncodedTextFollowedByTheShareLink) {
    EXPECT_EQ(kv::WeiboShareUrl(),
              L"http://service.weibo.com/share/share.php?title="
              L"%E5%8E%8C%E7%83%A6%E4%BA%86%E5%90%84%E7%A7%8D%E6%B2%A1%E5%AE%8C%E6%B2%A1%E4%BA%86%E7%9A%84"
              L"%E5%BC%B9%E7%AA%97%E5%B9%BF%E5%91%8A%EF%BC%9FKestrevo%E8%BF%98%E4%BD%A0%E4%B8%80%E4%B8%AA"
              L"%E5%B9%B2%E5%87%80%E7%9A%84%E6%A1%8C%E9%9D%A2%E3%80%82%E6%B0%B8%E4%B9%85%E5%85%8D%E8%B4%B9"
              L"%2C%E5%BC%BA%E7%83%88%E6%8E%A8%E8%8D%90Kestrevohttp%3A%2F%2Fkestrevo.example%2F");
}

// The expected address carries url, title, pics (left empty), desc and summary, in that order.
// Inside the summary a space becomes '+', while '!' and ',' are percent-encoded.
TEST(AppShareLinks, QzoneAddressEncodesLinkTitleDescriptionAndSummaryWithSpacesAsPlus) {
    EXPECT_EQ(kv::QzoneShareUrl(),
              L"http://sns.qzone.qq.com/cgi-bin/qzshare/cgi_qzshare_onekey?url=http%3A%2F%2Fkestrevo.example%2F"
              L"&title=%E6%8E%A8%E8%8D%90%E4%B8%80%E6%AC%BE%E5%85%8D%E8%B4%B9%E7%9A%84Kestrevo"
              L"&pics=&desc=%E8%89%AF%E5%BF%83%E6%8E%A8%E8%8D%90%2C%E5%85%8D%E8%B4%B9%E7%9A%84Kestrevo"
              L"&summary=%E5%BC%BA%E7%83%88%E6%8E%A8%E8%8D%90%21+%E5%8E%8C%E7%83%A6%E4%BA%86%E5%90%84%E7%A7%8D"
              L"%E6%B2%A1%E5%AE%8C%E6%B2%A1%E4%BA%86%E7%9A%84%E5%BC%B9%E7%AA%97%E5%B9%BF%E5%91%8A%EF%BC%9F+"
              L"Kestrevo%E8%BF%98%E4%BD%A0%E4%B8%80%E4%B8%AA%E5%B9%B2%E5%87%80%E7%9A%84%E6%A1%8C%E9%9D%A2%21");
}

// This is the plain form of the address that both share links above carry encoded.
TEST(AppShareLinks, WebsiteLinkOpensTheServiceHomePage) {
    EXPECT_EQ(kv::WebsiteUrl(), L"http://kestrevo.example/");
}
